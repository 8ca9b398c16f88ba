// The PulseAudio functions the program calls, forwarding to libpulse-simple opened on first use:
// sound is captured only in interview practice, and the library's dependencies (libsndfile and its
// codecs among them) would otherwise load at every start.

// Hidden: these stand-ins serve this program's own calls. Exported, they would also take the calls
// that another copy of the library, linked by something else, makes to its own functions.
#pragma GCC visibility push(hidden)
#include <pulse/error.h>
#include <pulse/simple.h>
#pragma GCC visibility pop

#include "util/on_demand_library.h"

namespace {

vireo::OnDemandLibrary& libpulse_simple() {
    static vireo::OnDemandLibrary library("libpulse-simple.so.0");
    return library;
}

}  // namespace

extern "C" {

pa_simple* pa_simple_new(const char* server, const char* name, pa_stream_direction_t direction, const char* device,
                         const char* stream_name, const pa_sample_spec* spec, const pa_channel_map* map,
                         const pa_buffer_attr* buffer, int* error) {
    auto* real = VIREO_ON_DEMAND(libpulse_simple(), pa_simple_new);
    if (!real) {
        if (error)
            *error = -1;  // pa_strerror below then tells why
        return nullptr;
    }
    return real(server, name, direction, device, stream_name, spec, map, buffer, error);
}

int pa_simple_read(pa_simple* stream, void* data, size_t bytes, int* error) {
    auto* real = VIREO_ON_DEMAND(libpulse_simple(), pa_simple_read);
    return real ? real(stream, data, bytes, error) : -1;
}

void pa_simple_free(pa_simple* stream) {
    if (auto* real = VIREO_ON_DEMAND(libpulse_simple(), pa_simple_free))
        real(stream);
}

// pa_strerror lives in libpulse, which libpulse-simple loads with it.
const char* pa_strerror(int error) {
    auto* real = VIREO_ON_DEMAND(libpulse_simple(), pa_strerror);
    return real ? real(error) : libpulse_simple().error_text();
}

}  // extern "C"
