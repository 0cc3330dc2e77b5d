#include "MachineKey.h"

#include <systemd/sd-id128.h>

namespace {

// Velmora's application id. Never change it: every stored list of a machine
// without a usable disk serial is keyed by the id derived from it.
constexpr sd_id128_t kVelmoraApplicationId =
    SD_ID128_MAKE(a4, e1, 75, 4a, ae, 82, 4a, c8, a7, ac, 2a, 28, 6a, b7, f6, 07);

} // namespace

std::string applicationMachineKey()
{
    sd_id128_t key;
    if (sd_id128_get_machine_app_specific(kVelmoraApplicationId, &key) < 0)
        return {};
    char text[SD_ID128_STRING_MAX];
    return sd_id128_to_string(key, text);
}
