// The per-report settings form's decisions (see ReportSettings.h).
#include "ReportsSRC/Reports/forms/ReportSettings.h"

#include "platform/com/Variant.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Holds the settings form of a report as a model: a table row gives each supported kind its
// section, flag filter and pay types. InitForReport rebuilds the model from that row and the
// stored settings, and Save writes it back under the same section. Pay type boxes and codes_ are
// filled in step, and Save depends on that shared order to pair each box with its code. The extra
// boxes carry the index -1 and are saved by name.
struct TKindRow {
  int Kind;
  const char* Section;
  std::int32_t Filter;
  bool AllPayTypes;
  std::vector<int> BaseKinds;
};

// Points into a static table, so the result stays valid. Null means a kind without settings, such
// as 5, and InitForReport then leaves the model in its reset state.
const TKindRow* KindRow(int kind) {
  static const std::vector<int> k0to12 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  static const TKindRow kRows[] = {
      {1, "BackRep", -2, true, {}},     {3, "BonusRep", -2, true, {}},  {4, "CardRep", -3, false, k0to12},
      {6, "VedomRep", 4, false, {4}},   {7, "DogovorRep", 8, false, {8}}, {8, "TalonRep", 9, false, {9}},
      {10, "TruckerRep", 1, false, {1}}, {44, "CardSubVO", -3, false, k0to12}};
  for (const auto& r : kRows)
    if (r.Kind == kind) return &r;
  return nullptr;
}

}  // namespace

// The pointer refers to an element of Boxes, so it must not be kept across another InitForReport,
// which replaces them.
TPropBox* TPropFormModel::Box(const std::string& name) {
  for (auto& b : Boxes)
    if (b.Name == name) return &b;
  return nullptr;
}

void TPropFormModel::InitForReport(int kind, const TPayTypes& payTypes, TServerConnection* conn) {
  *this = TPropFormModel();
  kind_ = kind;
  const TKindRow* row = KindRow(kind);
  if (!row) return;
  section_ = row->Section;
  if (kind == 1) {
    NullShown = GroupTrkShown = true;
    const std::int32_t repProp = ReadRepPropInteger(conn, section_, "RepProp", 0);
    // RepProp packs two boxes into bits: 2 for NullChecked and 4 for GroupTrkChecked, so 6 ticks
    // both. Save composes it the same way.
    NullChecked = (repProp & 2) != 0;
    GroupTrkChecked = (repProp & 4) != 0;
    NullSecondLine = "по которым не было возвратных чеков"_cp;
  } else if (kind == 3) {
    NullShown = TotalsShown = true;
    NullSecondLine = "по которым не было оплаты"_cp;
    ShowGSMItog = ReadRepPropBool(conn, section_, "ShowGSMItog", true);
    ShowSubVidoplItog = ReadRepPropBool(conn, section_, "ShowSubVidoplItog", true);
  }
  Variant flags;
  LoadPayTypeFlags(conn, section_, row->Filter, flags);
  for (int i = 0; i < payTypes.Count; ++i) {
    const std::int32_t code = payTypes.Code(i);
    bool listed = row->AllPayTypes;
    if (!listed) {
      // The last two decimal digits of a code select its base kind: 104 gives 4 and is listed for
      // kind 6, while 105 gives 5 and is not.
      const std::int32_t base = code % 100;
      for (int k : row->BaseKinds) listed = listed || (base <= 255 && base == k);
    }
    if (!listed) continue;
    // Flags are indexed by the position in the pay type table, not by code. The bound is tested
    // first, so a position beyond the array is simply unticked.
    const bool on = VarArrayHighBound(flags, 1) >= i && flags[i].AsInteger() == 1;
    Boxes.push_back({"CB" + std::to_string(i), VarToStr(payTypes.Table.Get({i, kPayTypeName})), on, i});
    // Added only together with a box; a code stored for a skipped pay type would shift every later
    // pairing in Save.
    codes_.push_back(code);
  }
  // The index -1 keeps this box out of the pay type loop in Save, where it would otherwise use up
  // a code.
  if (kind == 3)
    Boxes.push_back({"CBAllVO", "ВСЕ ВИДЫ ОПЛАТЫ"_cp, ReadRepPropBool(conn, section_, "CBAllVO", false), -1});
  if (kind == 4)
    Boxes.push_back(
        {"CBLOGTRANDSC", "ДОПОЛНИТЕЛЬНЫЕ СКИДКИ"_cp, ReadRepPropBool(conn, section_, "PayTypeLOGTRANDSC", false), -1});
  // Runs last, so for kind 1 NullStr decides over the bit read from RepProp. Save writes both from
  // the same box, which keeps them in agreement.
  if (kind == 1 || kind == 3) NullChecked = ReadRepPropBool(conn, section_, "NullStr", false);
}

void TPropFormModel::Save(TServerConnection* conn) const {
  if (!Built()) return;
  std::vector<std::string> written;
  // Integers for the kinds whose report reads them so, Booleans for the others;
  // both are stored as 1 or 0.
  auto put = [&](const std::string& key, bool asInteger, std::int32_t value) {
    try {
      if (asInteger) {
        WriteRepPropInteger(conn, section_, key, value);
      } else {
        WriteRepPropBool(conn, section_, key, value != 0);
      }
    } catch (const std::exception& e) {
      // Keys written before the failure stay stored, so the message names them, or says that none
      // was saved. The exception leaves Save, and the remaining keys are not attempted.
      std::string done;
      for (const auto& k : written) done += (done.empty() ? "" : ", ") + k;
      throw EReportSettingsError(std::string(e.what()) + "\r\n" +
                                 (done.empty() ? "Ни один параметр не сохранен."_cp
                                               : "Сохранены параметры: "_cp + done + "."));
    }
    written.push_back(key);
  };
  const bool integers = kind_ == 1 || kind_ == 3 || kind_ == 4;
  // Advances only on pay type boxes, which are the ones that have an entry in codes_.
  std::size_t next = 0;
  for (const auto& b : Boxes)
    if (b.PayIndex >= 0) put("PayType" + std::to_string(codes_[next++]), integers, b.Checked ? 1 : 0);
  if (kind_ == 1) put("RepProp", true, (NullChecked ? 2 : 0) + (GroupTrkChecked ? 4 : 0));
  if (kind_ == 1 || kind_ == 3) {
    put("NullStr", true, NullChecked ? 1 : 0);
    // Kind 1 keeps its totals boxes hidden: they are written off.
    put("ShowGSMItog", false, kind_ == 3 && ShowGSMItog);
    put("ShowSubVidoplItog", false, kind_ == 3 && ShowSubVidoplItog);
  }
  for (const auto& b : Boxes) {
    if (b.Name == "CBAllVO") put("CBAllVO", true, b.Checked ? 1 : 0);
    if (b.Name == "CBLOGTRANDSC") put("PayTypeLOGTRANDSC", true, b.Checked ? 1 : 0);
  }
}

std::string ServerSettingsWarning() {
  const std::string lines[] = {"Если Вы сохраните параметры отчетов, то"_cp,
                               "эти параметры будут переданы на другие"_cp,
                               "рабочие места. Вы можете испортить параметры,"_cp,
                               "которые настроены на МОВРА-Сервере."_cp,
                               "",
                               "Вы все равно хотите сохранить параметры?"_cp,
                               "",
                               "Если Вы не хотите, чтобы Ваши изменения"_cp,
                               "передавались на другие рабочие места, то"_cp,
                               "отключите в настройках отчетов параметр"_cp,
                               "\"Использовать параметры формирования отчетов, "_cp,
                               "настроенные на сервере\" (доступно администратору)."_cp};
  std::string text;
  // The break goes in front of each line except the first, so the text has none at its end, and an
  // empty entry shows as a blank line.
  for (const auto& l : lines) text += (text.empty() ? "" : "\r\n") + l;
  return text;
}

}  // namespace koru
