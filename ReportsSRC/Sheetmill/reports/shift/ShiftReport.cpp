// The shift report's entry and its assembly: the request's sections, in the
// order asked, each filled into the text and the HTML output; a failing
// section leaves its message in its place and the next one is built; the
// HTML documents of the sections are merged into one at the end.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Library/ConfUtils.h"
#include "Library/ErrorTexts.h"
#include "Library/HostCallbacks.h"
#include "Library/SafeIniFiles.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/engine/HTMLJet.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/shift/CloseSmenaRep.h"
#include "ReportsSRC/Sheetmill/reports/shift/ShiftSections.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

namespace fs = std::filesystem;

enum TListNeed : unsigned { kNone = 0, kTrk = 1, kSilo = 2, kGsm = 4, kGsmByPayType = 8 };

struct TSectionRow {
  TShiftSectionFn Build;  // nullptr: not built in this version
  unsigned Lists;
};

// sections_ 0 .. 22 by number. sections_ the host makes (8, 9, 11, 22) are
// answered by FillSection itself.
const TSectionRow& SectionRow(int no) {
  static const TSectionRow rows[23] = {
      {&BuildHeaderSection, kNone},  // 0 title part
      {&BuildFooterSection, kNone},  // 1 closing part
      {&BuildTrkSection, kTrk},      // 2 dispensers
      {&BuildSiloSection, kSilo},    // 3 tanks
      {&BuildMoneySection, kGsm},    // 4 money
      {&BuildReceiptSection, kNone}, // 5 fuel receipts
      {&BuildTankMovementSection, kSilo},  // 6 fuel movement
      {&BuildNonCashSalesSection, kGsm | kGsmByPayType},  // 7 non-cash sales
      {nullptr, kNone},              // 8 host report 29
      {nullptr, kNone},              // 9 host report 30
      {&BuildNonStdFinSection, kTrk | kSilo},  // 10 non-standard financial
      {nullptr, kNone},              // 11 host reports 95 and 255
      {&BuildPumpOutSection, kNone}, // 12 pump-outs
      {&BuildKKMFinSection, kNone},  // 13 cash-register financial report
      {&BuildBackCardSection, kNone},   // 14 terminal returns not made
      {&BuildStatementSection, kNone},  // 15 statements
      {&BuildBonusSection, kNone},   // 16 bonuses and discounts
      {&BuildResetSection, kNone},    // 17 dispenser restarts
      {&BuildCardSection, kNone},     // 18 card report
      {&BuildNoChangeSection, kNone}, // 19 fuellings without change
      {&BuildWaybillSection, kNone},    // 20 waybills
      {&BuildSubVidOplSection, kNone}, // 21 sub pay types
      {nullptr, kNone},              // 22 host report 95 by sub pay types, then 255
  };
  return rows[no];
}


// A template file a request names must lie under the install root's FORMS
// folder (the text forms, the HTML templates and the oil-depot copies), by
// its name and with its links resolved.
std::string InsideTemplateFolders(const std::string& resolved, const std::string& asked) {
  std::string forms = fs::path(MapPath("C:\\KORU\\FORMS\\")).lexically_normal().string();
  if (forms.empty() || forms.back() != '/') forms += '/';
  if (PathNameTooLong(MapPath(resolved)))
    throw EReportFrameError("Слишком длинное имя шаблона отчета: "_cp + asked.substr(0, 60) + "...");
  const fs::path native(MapPath(resolved));
  bool dotDot = false;
  for (const fs::path& part : native) dotDot = dotDot || part == "..";
  const std::string file = native.lexically_normal().string();
  if (dotDot || file.compare(0, forms.size(), forms) != 0 || LinksLeaveFolder(native.string(), forms))
    throw EReportFrameError("Шаблон отчета вне папки шаблонов: "_cp + asked);
  return resolved;
}

bool HasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

Variant DateVar(double t) { return Variant::Date(t); }

}  // namespace

std::string TCloseSmenaRep::FormFileName(const std::string& name, const std::string& def) const {
  const std::string n = name.empty() ? def : name;
  return InsideTemplateFolders(HasFolder(n) ? n : "C:\\KORU\\FORMS\\REPORT\\" + n, n);
}

std::string TCloseSmenaRep::HtmlFileName(const std::string& name) const {
  std::string file;
  GetWebRepFileName(name, file);
  return InsideTemplateFolders(file, name);
}

void TCloseSmenaRep::FillSection(int no, const std::string& textForm, const std::string& htmlTemplate) {
  std::string sectionText;
  try {
    if (no < 0 || no > 22) return;
    auto hostReport = [&](std::int32_t reportNo, const Variant& params, std::string& answer) {
      if (!creator_.HostReport) throw EReportFrameError("not assigned GetReport");
      creator_.HostReport(answer, reportNo, params);
    };
    // The begin of the range and its end (now for the open shift).
    auto rangeTimes = [&](Variant& t1, Variant& t2) {
      t1 = DateVar(LocateShift(begSmena_) ? smLogData_->FieldByName("BEGTIME").AsDateTime() : 0.0);
      if (isCurrent_)
        t2 = DateVar(Now());
      else
        t2 = DateVar(LocateShift(endSmena_) ? smLogData_->FieldByName("ENDTIME").AsDateTime() : 0.0);
    };
    switch (no) {
      case 8:
        hostReport(29, VarArrayOf({Variant(begSmena_), Variant(endSmena_), Variant(0), Variant(textForm)}), sectionText);
        break;
      case 9:
        hostReport(30, VarArrayOf({Variant(begSmena_), Variant(endSmena_), Variant(textForm)}), sectionText);
        break;
      case 11:
      case 22: {
        Variant t1, t2;
        rangeTimes(t1, t2);
        if (no == 11) {
          hostReport(95, VarArrayOf({Variant(26), Variant(8), t1, t2, Variant(departmentPath_)}), sectionText);
        } else {
          std::vector<std::string> items;
          TSafeIniFile ini(CnfFileName("Reports"));
          ini.ReadStrings("SubVidOpl", items);
          TStringList list;
          for (const std::string& i : items) list.Add(i);
          hostReport(95, VarArrayOf({Variant(26), Variant(7), t1, t2, Variant(std::string()), Variant(list.Text()),
                                     Variant(departmentPath_)}),
                     sectionText);
        }
        std::string html;
        hostReport(255, VarArrayOf({}), html);
        html_ += html;
        break;
      }
      default: {
        const TSectionRow& row = SectionRow(no);
        if (!row.Build) throw EReportFrameError(Format("Раздел сменного отчета %d в этой версии не строится"_cp, {no}));
        if ((row.Lists & kTrk) && !trkList_) FillTrkList();
        if ((row.Lists & kSilo) && !siloList_) FillSiloList();
        if ((row.Lists & kGsm) && !gsmList_) BuildGsmList();
        if ((row.Lists & kGsmByPayType) && !gsmListByPayType_) BuildGsmListByPayType({1, 2, 3, 4, 5, 7, 8});
        row.Build(*this, textForm, htmlTemplate, sectionText);
      }
    }
    text_ += sectionText;
  } catch (const std::exception& e) {
    // The log keeps the whole text; the page shows it without SQL and paths.
    const std::string message = "Ошибка при заполнении формы отчета "_cp + htmlTemplate + " : " + e.what();
    ReportsLog(2, message);
    text_ += ClientErrorText(e.what(), TPathsShown::FileNames);
    html_ += HtmlErrorBlock(Context(), ClientErrorText(message, TPathsShown::FileNames));
  }
}

// The open shift has no closing time yet: the reports embedded in its
// sections run from its opening (the host's value when the shift log the
// host gave has none) to the time this report is made.
void TCloseSmenaRep::OpenShiftPeriod() {
  if (begTime_ == 0 && HasHostGetter()) {
    try {
      begTime_ = OpenShiftBegin(Context());
    } catch (const std::exception& e) {
      ReportsLog(2, "Сменный отчет: время открытия текущей смены не получено: "_cp + e.what());
    }
  }
  if (begTime_ != 0 && endTime_ <= begTime_) endTime_ = std::max(Now(), begTime_);
}

void TCloseSmenaRep::BuildShiftReport(std::string& text) {
  try {
    struct TCleanup {
      TCloseSmenaRep& Rep;
      ~TCleanup() {
        try {
          Rep.FreeShiftData();
        } catch (const std::exception& e) {
          ReportsLog(2, e.what());
        }
      }
    } cleanup{*this};
    text_.clear();
    LoadShiftData();
    if (LocateShift(begSmena_)) begTime_ = smLogData_->FieldByName("BEGTIME").AsDateTime();
    if (LocateShift(endSmena_)) endTime_ = smLogData_->FieldByName("ENDTIME").AsDateTime();
    if (isCurrent_) OpenShiftPeriod();
    html_.clear();
    if (!sections_.IsEmpty() && !sections_.IsNull()) {
      if (!sections_.IsArray()) throw EReportFrameError("Разделы сменного отчета переданы не массивом"_cp);
      const int low = VarArrayLowBound(sections_, 1), high = VarArrayHighBound(sections_, 1);
      int k = 0;
      for (; low + 6 * k + 5 <= high; ++k)
        FillSection(sections_.Get({low + 6 * k + 1}).AsInteger(), sections_.Get({low + 6 * k + 2}).AsString(),
                    sections_.Get({low + 6 * k + 5}).AsString());
      // An incomplete group at the end is never read. The client's array
      // always ends with one empty element beyond its groups: only a
      // leftover that holds something is worth a line in the log.
      bool leftover = false;
      for (int i = low + 6 * k; i <= high; ++i) {
        const Variant v = sections_.Get({i});
        leftover = leftover || !(v.IsEmpty() || v.IsNull());
      }
      if (leftover)
        ReportsLog(2, Format("Сменный отчет: неполная группа раздела в конце списка разделов (%d из 6 элементов) "_cp
                             "пропущена"_cp,
                             {high - (low + 6 * k) + 1}));
    }
    std::string merged;
    ClearHtmlReport(html_, merged);
    text = AnswerTextAndHtml(creator_, text_, std::move(merged));
  } catch (...) {
    RaiseWrapped("Формирование сменного отчета"_cp);
  }
}

std::string CreateShiftReport(TReportCreator& creator, std::int32_t begSmena, std::int32_t endSmena, Variant sections,
                              std::int32_t kkmNo, std::int32_t, std::string departmentPath, bool fromOffice,
                              Variant vidOplFlags, std::int32_t, Variant vidOplList) {
  try {
    TCloseSmenaRep rep(creator, begSmena, endSmena, sections, kkmNo, departmentPath, fromOffice, vidOplFlags,
                       vidOplList);
    std::string text;
    rep.BuildShiftReport(text);
    return text;
  } catch (...) {
    RaiseWrapped("СменныйОтчет"_cp);
  }
}

}  // namespace koru
