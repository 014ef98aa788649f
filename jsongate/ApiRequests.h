// The readers of the request types over the station, office and trade
// databases. RegisterRequestReaders installs the handler of every request
// type done here; the service calls it once before it listens.
#pragma once

namespace koru {

class TAPI;

// Type 1: the stations of the office, or the one station of server mode.
void GetMOVRAList(TAPI& api);
// Type 4: the shifts of each station database.
void GetSmList(TAPI& api);
// Type 10: the counterparties of each station database.
void GetContragentList(TAPI& api);

void RegisterRequestReaders();

}  // namespace koru
