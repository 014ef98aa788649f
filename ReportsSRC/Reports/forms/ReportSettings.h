// The decisions of the per-report settings form: for one report kind, which
// pay types it lists (one box each) with their defaults, the kind's own
// flags, the keys it writes into the kind's section of the report settings,
// and the warning before a save changes the station server's copy for
// every workplace. The window is qt/PropFrm; the shift report's parts
// (kind 2) are edited in qt/SmenaPartsFrm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/AbstractPayment.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

class TServerConnection;

// A save that stopped part-way: the failure's text and the keys written
// before it (they stay written).
KORU_EXCEPTION(EReportSettingsError, Exception);

struct TPropBox {
  std::string Name;     // "CB" + list index, "CBAllVO", "CBLOGTRANDSC"
  std::string Caption;  // Windows-1251
  bool Checked = false;
  int PayIndex = -1;    // index in the pay-type list; -1 for the extra boxes
};

class TPropFormModel {
 public:
  // Builds the content of a kind from the pay-type list and the stored
  // values (through conn when the settings live on the station server).
  void InitForReport(int kind, const TPayTypes& payTypes, TServerConnection* conn);

  int Kind() const { return kind_; }
  // A kind of the table (1, 3, 4, 6, 7, 8, 10, 44); any other builds nothing.
  bool Built() const { return !section_.empty(); }
  const std::string& Section() const { return section_; }

  std::vector<TPropBox> Boxes;  // the pay types in list order, then the kind's extra box
  // "Выводить виды оплаты, " with its second line (kinds 1 and 3).
  bool NullShown = false, NullChecked = false;
  std::string NullSecondLine;
  bool GroupTrkShown = false, GroupTrkChecked = false;            // kind 1
  bool TotalsShown = false, ShowGSMItog = false, ShowSubVidoplItog = false;  // kind 3

  TPropBox* Box(const std::string& name);

  // Writes the kind's keys; a failure stops at once (EReportSettingsError
  // names the keys already written). Nothing for a kind not built.
  void Save(TServerConnection* conn) const;

 private:
  int kind_ = -1;
  std::string section_;
  std::vector<std::int32_t> codes_;  // code of each pay-type box
};

// The question shown before saving when the settings live on the server.
std::string ServerSettingsWarning();

}  // namespace koru
