// A data file that reaches up into the network client: the layer check must refuse it.
#include "data/item_db.h"
#include "net/kesh_net.h"
