// The delta a client sends to a provider: a large delta read back as it
// was written, and malformed bodies refused with the provider call's error.
#include "Library/RemoteProviders.h"

#include <gtest/gtest.h>

#include "Library/VariantStream.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

// Sends a delta of 3000 records through the encoder and back, then hands the decoder bodies that
// each break one rule of the layout. A good body is a list of the provider name and the records; a
// record is a list of four parts: kind, field names and two value lists as long as the names. The
// apply result, with its errors by record number, gets the same two checks at the end.
TEST(RemoteProviders, DeltaRoundTripsAndMalformedBodiesAreRefused) {
  TApplyUpdatesRequest r;
  r.Provider = "OrgListProvider";
  for (int i = 0; i < 3000; ++i) {
    TDeltaRecord d;
    d.Kind = i % 3 == 0 ? TUpdateKind::ukInsert : TUpdateKind::ukModify;
    d.Fields.push_back({"CONTR_ID", d.Kind == TUpdateKind::ukInsert ? TDbValue() : TDbValue(i), TDbValue(i), true});
    d.Fields.push_back({"NAME", TDbValue("старое"_cp), TDbValue("Имя "_cp + std::to_string(i)), i % 2 == 0});
    d.Fields.push_back({"LICDATE", TDbValue(), TDbValue::DateTime(45000 + i), true});
    r.Delta.push_back(d);
  }
  const TApplyUpdatesRequest back = DecodeApplyUpdates(EncodeApplyUpdates(r));
  EXPECT_EQ(back.Provider, r.Provider);
  ASSERT_EQ(back.Delta.size(), r.Delta.size());
  for (std::size_t i = 0; i < r.Delta.size(); ++i) {
    // The expected record is the sent one less what the encoding drops. Record 1 is a modification
    // with NAME unassigned: its old value stays, its new one is emptied. Record 3 is an insert
    // with NAME unassigned, so both are emptied.
    TDeltaRecord want = r.Delta[i];
    for (TDeltaField& f : want.Fields) {
      if (!f.Assigned) f.NewValue = TDbValue();  // an unassigned value does not travel
      if (want.Kind == TUpdateKind::ukInsert) f.OldValue = TDbValue();  // nor an inserted record's old ones
    }
    ASSERT_EQ(back.Delta[i], want) << i;
  }

  // Well-formed one-element parts, shared so that a bad body differs from a good one in a single
  // place.
  auto names = VarArrayOf({Variant("A")});
  auto values = VarArrayOf({Variant(1)});
  const std::vector<std::pair<const char*, Variant>> bad = {
      {"records not a list", VarArrayOf({Variant("P"), Variant(5)})},
      {"records of bytes", VarArrayOf({Variant("P"), VarArrayCreate({0, 3}, varByte)})},
      {"a record not a list", VarArrayOf({Variant("P"), VarArrayOf({Variant(1)})})},
      {"three parts", VarArrayOf({Variant("P"), VarArrayOf({VarArrayOf({Variant(0), names, values})})})},
      {"unknown kind", VarArrayOf({Variant("P"), VarArrayOf({VarArrayOf({Variant(7), names, values, values})})})},
      {"values of another length",
       VarArrayOf({Variant("P"), VarArrayOf({VarArrayOf({Variant(0), names, values, VarArrayOf({Variant(1), Variant(2)})})})})},
      {"names of bytes",
       VarArrayOf({Variant("P"), VarArrayOf({VarArrayOf({Variant(0), VarArrayCreate({0, 0}, varByte), values, values})})})},
  };
  for (const auto& [what, body] : bad) {
    try {
      DecodeApplyUpdates(VariantToStream(body));
      ADD_FAILURE() << what;
    } catch (const EProviderError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Неверный формат вызова провайдера"_cp, 0), 0u) << what;
    }
  }
  // The error entry is a bare number, not a record number with its text.
  EXPECT_THROW(DecodeApplyResult(VariantToStream(VarArrayOf({Variant(0), VarArrayOf({Variant(3)})}))), EProviderError);
  const TApplyResult ok = DecodeApplyResult(EncodeApplyResult({0, {{2, "нет"_cp}}}));
  ASSERT_EQ(ok.Errors.size(), 1u);
  EXPECT_EQ(ok.Errors[0].Record, 2);
  EXPECT_EQ(ok.Errors[0].Message, "нет"_cp);
}
