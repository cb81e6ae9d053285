#pragma once
#include <string_view>

namespace vantorell {

// Deletes a panel's own pending self-update job, Application Support/Vantorell/{slug}/
// updates/swap-job.json, and nothing else. A malformed slug or an unset HOME does nothing;
// every failure is ignored.
void apagar_troca_pendente(std::string_view slug);

} // namespace vantorell
