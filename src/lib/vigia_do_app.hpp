#pragma once
// The watcher of the running application, over its state, its shell and its install job.

#include "lib/app.hpp"

namespace vantorell {

// Starts the watcher as a task of the worker pool; it lives as long as the process. The
// product's setup hook calls it once.
void iniciar_vigia_do_app(Aplicacao& app, Casca& casca);

} // namespace vantorell
