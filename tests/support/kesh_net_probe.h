#pragma once

// Reaches the phase processors of KeshNet that poll() normally runs, for tests and fuzz targets
// that feed bytes straight into recv_buf_.

#include "net/kesh_net.h"

struct KeshNetProbe {
    static void process_login(KeshNet& net) { net.process_login(); }
    static void process_char(KeshNet& net) { net.process_char(); }
    static void auto_apply_pending(KeshNet& net) { net.auto_apply_pending_(); }
};
