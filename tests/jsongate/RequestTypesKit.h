// A request-type table of a test's own, for the request context a test
// runs its requests in: the service's rows (or none) with some handlers
// replaced and rows added. And a JType no row of a table has.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "jsongate/Api.h"

namespace koru::test {

class TTestTypes {
 public:
  explicit TTestTypes(bool serviceRows = true) {
    if (serviceRows) rows_ = RequestTypes();
  }
  // Gives the row of JType the handler (a JType no row has fails the test).
  TTestTypes& Handle(int jtype, TRequestHandler handler) {
    for (auto& t : rows_)
      if (t.JType == jtype) {
        t.Handler = std::move(handler);
        return *this;
      }
    ADD_FAILURE() << "no row for JType " << jtype;
    return *this;
  }
  // Gives every row the handler.
  TTestTypes& HandleAll(const TRequestHandler& handler) {
    for (auto& t : rows_) t.Handler = handler;
    return *this;
  }
  TTestTypes& Add(TRequestType row) {
    rows_.push_back(std::move(row));
    return *this;
  }
  const std::vector<TRequestType>& Rows() const { return rows_; }
  // Requests in Ctx read this table (which must outlive them).
  void UseIn(TRequestContext& ctx) const { ctx.Types = &rows_; }

 private:
  std::vector<TRequestType> rows_;
};

// The first JType above 0 that no row of the table has: a code outside it.
inline int FirstUnusedJType(const std::vector<TRequestType>& table = RequestTypes()) {
  for (int jtype = 1;; ++jtype) {
    bool used = false;
    for (const auto& t : table) used = used || t.JType == jtype;
    if (!used) return jtype;
  }
}

}  // namespace koru::test
