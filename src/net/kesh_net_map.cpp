// KeshNet: the map-server phase. The packet framing and the handlers of the map phase are
// written in this file and the kesh_net_*.cpp files of each topic; until they land, the map
// phase keeps what arrives buffered.

#include "net/kesh_net.h"

void KeshNet::process_map() {}
