// The builder names as a list, and the reports not yet built.
#include "ReportsSRC/Sheetmill/frame/BuilderNames.h"

namespace koru {

// Builds lists of report builder names from macro tables, so that a report added to a table
// appears in its list without an edit here. For the numbered and sub-report records, the answer
// column decides whether a name is produced. Each list is made on the first call and shared by
// reference afterwards.
const std::vector<std::string_view>& AllReportBuilderNames() {
#define KORU_BUILDER_NAME_ITEM(name) bn::name,
#define KORU_BUILDER_NAME_RECORD_ITEM_Run(name, ...) bn::name,
#define KORU_BUILDER_NAME_RECORD_ITEM_Also(name, ...)
#define KORU_BUILDER_NAME_RECORD_ITEM_Fixed(text)
#define KORU_BUILDER_NAME_RECORD_ITEM_Rows(...)
#define KORU_BUILDER_NAME_RECORD_ITEM_List(expression)
#define KORU_BUILDER_NAME_RECORD_ITEM_NoRow
// A record of this kind carries another answer inside, which is expanded in the same way.
#define KORU_BUILDER_NAME_RECORD_ITEM_BeforeFrame(handler, answer) KORU_BUILDER_NAME_RECORD_ITEM_##answer
// The answer is pasted onto the prefix and then expanded again: Run(X, ...) turns into bn::X and a
// comma, whereas Fixed(...) leaves nothing. An answer kind without a matching macro here stops the
// compilation.
#define KORU_BUILDER_NAME_RECORD_ITEM(sub, Name, answer, title, ...) KORU_BUILDER_NAME_RECORD_ITEM_##answer
  static const std::vector<std::string_view> names = {KORU_REPORT_BUILDER_NAMES(KORU_BUILDER_NAME_ITEM)
                                                          KORU_NUMBERED_REPORTS(KORU_BUILDER_NAME_RECORD_ITEM)
                                                              KORU_SUB_REPORTS(KORU_BUILDER_NAME_RECORD_ITEM)};
#undef KORU_BUILDER_NAME_RECORD_ITEM
#undef KORU_BUILDER_NAME_RECORD_ITEM_Run
#undef KORU_BUILDER_NAME_RECORD_ITEM_Also
#undef KORU_BUILDER_NAME_RECORD_ITEM_Fixed
#undef KORU_BUILDER_NAME_RECORD_ITEM_Rows
#undef KORU_BUILDER_NAME_RECORD_ITEM_List
#undef KORU_BUILDER_NAME_RECORD_ITEM_NoRow
#undef KORU_BUILDER_NAME_RECORD_ITEM_BeforeFrame
#undef KORU_BUILDER_NAME_ITEM
  return names;
}

const std::vector<std::string_view>& EmbeddedReportNames() {
#define KORU_BUILDER_NAME_ITEM(name) bn::name,
  static const std::vector<std::string_view> names = {KORU_EMBEDDED_REPORT_NAMES(KORU_BUILDER_NAME_ITEM)};
#undef KORU_BUILDER_NAME_ITEM
  return names;
}

bool IsEmbeddedReportName(std::string_view name) {
  // Whole names are compared, and case counts.
  for (std::string_view n : EmbeddedReportNames())
    if (n == name) return true;
  return false;
}

const std::vector<std::string_view>& ReportsNotYetBuilt() {
  static const std::vector<std::string_view> names = {
  };
  return names;
}

}  // namespace koru
