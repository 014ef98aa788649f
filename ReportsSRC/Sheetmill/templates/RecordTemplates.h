// The built-in templates each report record names (the templates column of
// ReportsSRC/Common/ReportRecords.h), as the tests and the checks read them.
// The build refuses a record whose template is not in the template folders
// (RecordTemplates.cpp).
#pragma once

#include <string>
#include <vector>

namespace koru {

// How a builder ends the rows of a template: the group ends it calls after
// its last row (EndIGroup, EndOGroup, both, the ends of the groups the
// template has), or none: a form filled once, without rows.
enum class TTemplateEnd { Inner, Outer, InnerOuter, Whichever, Once };
enum class TTemplateKind { Html, Form };

struct TRecordTemplate {
  int Number = 0, Sub = -1;  // the report number, and its sub-number for 35 (-1 otherwise)
  std::string Record;        // the record's name (NoChange)
  TTemplateKind Kind = TTemplateKind::Html;
  std::string Name;          // Windows-1251, without the folder and the extension
  TTemplateEnd End = TTemplateEnd::Outer;
};

// Every template use of every record, in the records' order.
const std::vector<TRecordTemplate>& RecordTemplates();

}  // namespace koru
