// The windows of the JSON service's configuration face (Qt Widgets), one
// form per header: the service configuration base window and the
// configuration window, the API users list and user dialog, the field-profile
// editor with its name dialog, the dependency window and a text window for
// service console output. The decisions they take live in ConfigLogic; only
// the window library, its screenshots and its tests include this header.
#pragma once

#include "jsongate/window/ConfigForm.h"
#include "jsongate/window/DependensesForm.h"
#include "jsongate/window/InputForm.h"
#include "jsongate/window/ServiceConfigBaseForm.h"
#include "jsongate/window/TextWindow.h"
#include "jsongate/window/UFieldsForm.h"
#include "jsongate/window/UserForm.h"
#include "jsongate/window/UsersForm.h"
#include "jsongate/window/WindowTools.h"
