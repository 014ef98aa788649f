// Fixture databases built once per process: see KeepBuiltFixtures.
#pragma once

#include <string>

namespace koru::fixture {

// From now on this process keeps a copy (in folder, which must exist and
// outlive the process's use of it) of each file database CreateFixtureDb
// builds, and a later call with the same options and scripts gets a copy of
// that closed file instead of a new build: a test program asks for the same
// few fixtures in case after case, each case with a database of its own.
// Databases on a server are always built.
void KeepBuiltFixtures(const std::string& folder);

}  // namespace koru::fixture
