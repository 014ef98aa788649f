// The old refund act of one cash desk: the refunded receipts (BCheck rows
// with a negative sum) between two moments, both excluded, of the pay types
// the host puts into the act, in the plain-text form only. Its HTML form is a
// fixed notice that sends the user to the newer refund reports.
#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "ReportsSRC/Sheetmill/engine/RepGen.h"
#include "ReportsSRC/Sheetmill/engine/ReportVars.h"
#include "ReportsSRC/Sheetmill/frame/BuilderKit.h"
#include "ReportsSRC/Sheetmill/frame/FrameServices.h"
#include "ReportsSRC/Sheetmill/frame/ReportCreator.h"
#include "ReportsSRC/Sheetmill/reports/movement/MovementReports.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// The pay types of the act when the host keeps no setting of its own.
const int kDefaultActSetting[] = {0, 2, 2, 2, 2, 6, 0, 5, 2, 2, 0, 6, 2, 6, 2};

// The " or "-joined terms of the pay types whose act setting is 0. Host
// value 27 gives one entry per pay type in list order; a pay type beyond a
// shorter array is not in the act.
std::string PayTypeTerms() {
  const Variant setting = AskHost(27);
  std::vector<int> entries;
  if (setting.IsArray()) {
    for (int i = VarArrayLowBound(setting, 1); i <= VarArrayHighBound(setting, 1); ++i) {
      const Variant e = setting.Get({i});
      entries.push_back(e.IsNull() || e.IsEmpty() ? 0 : e.AsInteger());
    }
  } else {
    entries.assign(std::begin(kDefaultActSetting), std::end(kDefaultActSetting));
  }
  const std::shared_ptr<const TPayTypes> list = CurrentPayTypes();
  std::string terms;
  for (int i = 0; i < list->Count && i < static_cast<int>(entries.size()); ++i) {
    if (entries[static_cast<std::size_t>(i)] != 0) continue;
    if (!terms.empty()) terms += " or ";
    // Codes come from the host's pay-type table as integers.
    terms += "bc.VidOpl = " + std::to_string(list->Code(i));
  }
  return terms;
}

}  // namespace

std::string CreateVozvratActReport(TReportCreator& creator, std::int32_t smNum, std::string operatorName,
                                   TDateTime begTime, TDateTime endTime, std::int32_t client,
                                   std::int32_t clientScope) {
  using namespace movement;
  TIBDatabase& db = creator.StationDb();
  TReportTempFile temp;
  {
    TFileRepGen gen("C:\\KORU\\FORMS\\REPORT\\AktVozvr.frm", temp.Name, true, 0, 1, creator.Context().AltDataMode());
    AddCommonReportVars(creator.Context().StationCnfFile(), &gen, nullptr, -1);
    const std::string terms = PayTypeTerms();
    bool byClient = false;
    if (clientScope != 2) byClient = OpenShiftNumber(creator.Context()) >= 0;
    TReportQuery q(db, std::string("SELECT bc.*\r\n") + "FROM BCheck bc\r\n" +
                           "WHERE (bc.Data > :Data1) and (bc.Data < :Data2) and (bc.Summa < -0.004)  \r\n" +
                           (byClient ? "and (bc.Client = :Client)" : "") + "\r\n" +
                           (terms.empty() ? std::string() : " and (" + terms + ")"),
                   creator.Context().RowCap());
    if (byClient) q.ParamByName("Client").SetAsInteger(client);
    q.ParamByName("Data1").SetAsDateTime(begTime);
    q.ParamByName("Data2").SetAsDateTime(endTime);
    q.Open();

    gen.SetVar("SmNum", std::to_string(smNum));
    gen.SetVar("BegTime", FormatDateTime("dd.mm.yyyy hh:nn", begTime));
    gen.SetVar("EndTime", endTime > Now()
                              ? "Не закрыта ("_cp + FormatDateTime("dd.mm.yyyy hh:nn", endTime - 1) + ")"
                              : FormatDateTime("dd.mm.yyyy hh:nn", endTime));
    gen.SetVar("Operator", operatorName);
    gen.SetVar("NKKM", AskHost(HostValue::KkmRegNumber, client).AsString());
    TField& data = q.FieldByName("DATA");
    TField& trk = q.FieldByName("TRKINDEX");
    TField& kolvo = q.FieldByName("KOLVO");
    TField& price = q.FieldByName("PRICE");
    TField& summa = q.FieldByName("SUMMA");
    int counter = 0;
    double sum = 0;
    for (; !q.Eof(); q.Next()) {
      ++counter;
      gen.SetVar("NN", Format("%3d", {counter}));
      gen.SetVar("NNC", Format("%3d", {q.RecNo()}));
      gen.SetVar("Date", FormatDateTime("dd.mm.yyyy", data.AsDateTime()));
      gen.SetVar("Time", FormatDateTime("hh:nn", data.AsDateTime()));
      gen.SetVar("Trk", Format("%3d", {trk.AsInteger() + 1}));
      gen.SetVar("Kolvo", creator.Context().Number("%7.2n", kolvo.AsFloat()));
      gen.SetVar("Price", creator.Context().Number("%7.2n", price.AsFloat()));
      gen.SetVar("Summa", creator.Context().Number("%9.2n", -summa.AsFloat()));
      sum -= summa.AsFloat();
      gen.PrintRepeat();
    }
    q.Close();
    gen.SetVar("SummaAll", creator.Context().Number("%9.2n", sum));
    gen.SetVar("SummaText", AmountInHostWords(sum));
    gen.EndReport();
  }
  std::string text;
  LoadFileToString(temp.Name, text);
  return AnswerTextAndHtml(
      creator, std::move(text),
      "Данный отчет устарел (он сформирован только для старой формы отчета). Ипользуйте взамен \"Отчеты по возвратам\""_cp);
}

}  // namespace koru
