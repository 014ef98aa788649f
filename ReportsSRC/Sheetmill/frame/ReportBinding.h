// The typed binding of report builders. A builder is an ordinary function
//   std::string CreateXReport(TReportCreator&, std::int32_t, std::string, TDateTime, ...)
// registered once under the name its dispatch rows give:
//   RegisterReportBuilder(bn::CreateXReport, Bind(&CreateXReport));
// (for a builder a record owns, the records' registration in
// reports/ReportFamilies.cpp says it; a family says it for the others).
// Bind converts the dispatcher's arguments to the parameter types
// (int, TDateTime, std::string, bool, or Variant for an argument taken as it
// came); registration refuses a builder whose parameters do not match every
// row that names it, and a name no row gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ReportsSRC/Sheetmill/frame/BuilderNames.h"
#include "platform/com/Variant.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TReportCreator;

// A builder over the converted arguments in the row's order (integers as
// 32-bit integer variants, date-times as date variants, texts as strings,
// Booleans as Booleans, structured arguments as they came).
using TReportBuilder = std::function<std::string(TReportCreator&, const std::vector<Variant>&)>;

// What a builder's parameter takes.
enum class TParamType : std::uint8_t { Int, Date, Text, Bool, Any };

// The C++ types a builder's parameter may have.
template <class T>
struct TBuilderParam;
template <>
struct TBuilderParam<std::int32_t> {
  static constexpr TParamType Type = TParamType::Int;
  static std::int32_t From(const Variant& v) { return v.AsInteger(); }
};
template <>
struct TBuilderParam<TDateTime> {
  static constexpr TParamType Type = TParamType::Date;
  static TDateTime From(const Variant& v) { return v.AsDateTime(); }
};
template <>
struct TBuilderParam<std::string> {
  static constexpr TParamType Type = TParamType::Text;
  static std::string From(const Variant& v) { return v.AsString(); }
};
template <>
struct TBuilderParam<bool> {
  static constexpr TParamType Type = TParamType::Bool;
  static bool From(const Variant& v) { return v.AsBoolean(); }
};
template <>
struct TBuilderParam<Variant> {
  static constexpr TParamType Type = TParamType::Any;
  static const Variant& From(const Variant& v) { return v; }
};

struct TBoundBuilder {
  // The parameters after the creator; unchecked when Typed is false.
  std::vector<TParamType> Params;
  bool Typed = true;
  TReportBuilder Call;
};

namespace detail {
template <class... A, std::size_t... I>
std::string CallBuilder(std::string (*fn)(TReportCreator&, A...), TReportCreator& c, const std::vector<Variant>& a,
                        std::index_sequence<I...>) {
  KORU_ASSERT(a.size() == sizeof...(A));
  return fn(c, TBuilderParam<std::remove_cvref_t<A>>::From(a[I])...);
}
}  // namespace detail

template <class... A>
TBoundBuilder Bind(std::string (*fn)(TReportCreator&, A...)) {
  TBoundBuilder b;
  b.Params = {TBuilderParam<std::remove_cvref_t<A>>::Type...};
  b.Call = [fn](TReportCreator& c, const std::vector<Variant>& a) {
    return detail::CallBuilder(fn, c, a, std::index_sequence_for<A...>{});
  };
  return b;
}

// The converted arguments as they come, whatever their number: for tests
// that record what the dispatcher passes.
TBoundBuilder BindUntyped(TReportBuilder fn);

// Raises EReportFrameError when no dispatch row names the builder, or when
// its parameters differ in number or type from a row's arguments. A second
// registration of a name replaces the first.
void RegisterReportBuilder(std::string_view name, TBoundBuilder builder);
void UnregisterReportBuilder(std::string_view name);
bool IsReportBuilderRegistered(std::string_view name);
// Runs the registered builder of the name with arguments already converted
// to its parameter types (what one report asks of another); raises
// EReportFrameError when none is registered.
std::string CallReportBuilder(std::string_view name, TReportCreator& creator, const std::vector<Variant>& args);
std::vector<std::string> RegisteredReportBuilders();

// What is wrong between the dispatch table, the registered builders and the
// list of reports not yet built: a table name neither registered nor listed,
// a listed name that is registered (or no longer in the table), a registered
// name the table lacks. Empty when all agree.
std::vector<std::string> BuilderCoverageProblems(const std::vector<std::string>& registered,
                                                 const std::vector<std::string_view>& notYetBuilt);

}  // namespace koru
