// The PulseAudio functions the program calls, forwarding to libpulse opened on first use: sound is
// captured only in interview practice, and the library's dependencies (libsndfile and its codecs
// among them) would otherwise load at every start.

// Hidden: these stand-ins serve this program's own calls. Exported, they would also take the calls
// that another copy of the library, linked by something else, makes to its own functions.
#pragma GCC visibility push(hidden)
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#pragma GCC visibility pop

#include "util/on_demand_library.h"

namespace {

// One library object is shared by all the forwarders below. As a function-local static it is
// constructed on the first call, and C++ makes that construction safe when two threads arrive
// together.
vireo::OnDemandLibrary& libpulse() {
    static vireo::OnDemandLibrary library("libpulse.so.0");
    return library;
}

}  // namespace

// A stand-in that forwards its arguments, or gives `missing` when the library cannot be opened.
#define VIREO_PULSE_FORWARD(name, missing, ...)     \
    auto* real = VIREO_ON_DEMAND(libpulse(), name); \
    return real ? real(__VA_ARGS__) : missing

extern "C" {

// The macro declares `real` and returns from it, so it has to be the whole body of a function. A
// null main loop tells the caller that nothing was created; pa_strerror then has the reason when
// the library could not be opened.
pa_mainloop* pa_mainloop_new(void) {
    VIREO_PULSE_FORWARD(pa_mainloop_new, nullptr);
}

pa_mainloop_api* pa_mainloop_get_api(pa_mainloop* loop) {
    VIREO_PULSE_FORWARD(pa_mainloop_get_api, nullptr, loop);
}

// Without the library the result is -1 and `retval` is left unwritten, so it may be read only
// after checking the result.
int pa_mainloop_iterate(pa_mainloop* loop, int block, int* retval) {
    VIREO_PULSE_FORWARD(pa_mainloop_iterate, -1, loop, block, retval);
}

// A void function has no `missing` value to return, so this one and its like test the pointer
// themselves instead of using the macro. Doing nothing fits, as pa_mainloop_new has handed out no
// loop to free in that case.
void pa_mainloop_free(pa_mainloop* loop) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_mainloop_free))
        real(loop);
}

pa_context* pa_context_new(pa_mainloop_api* api, const char* name) {
    VIREO_PULSE_FORWARD(pa_context_new, nullptr, api, name);
}

int pa_context_connect(pa_context* context, const char* server, pa_context_flags_t flags, const pa_spawn_api* api) {
    VIREO_PULSE_FORWARD(pa_context_connect, -1, context, server, flags, api);
}

// The fallback is a final state: a caller that iterates the main loop until the context is ready
// or has failed stops at once instead of waiting for a connection that cannot come.
pa_context_state_t pa_context_get_state(const pa_context* context) {
    VIREO_PULSE_FORWARD(pa_context_get_state, PA_CONTEXT_FAILED, context);
}

// A nonzero code, so that the absence of the library is not taken for PA_OK.
int pa_context_errno(const pa_context* context) {
    VIREO_PULSE_FORWARD(pa_context_errno, PA_ERR_INTERNAL, context);
}

void pa_context_disconnect(pa_context* context) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_context_disconnect))
        real(context);
}

void pa_context_unref(pa_context* context) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_context_unref))
        real(context);
}

void pa_context_set_subscribe_callback(pa_context* context, pa_context_subscribe_cb_t callback, void* userdata) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_context_set_subscribe_callback))
        real(context, callback, userdata);
}

// A null operation also means that `callback` will not run. A caller that waits for its callback
// to set a flag has to check the returned pointer first; the same holds for the other requests
// below that return an operation.
pa_operation* pa_context_subscribe(pa_context* context, pa_subscription_mask_t mask, pa_context_success_cb_t callback,
                                   void* userdata) {
    VIREO_PULSE_FORWARD(pa_context_subscribe, nullptr, context, mask, callback, userdata);
}

pa_operation* pa_context_get_server_info(pa_context* context, pa_server_info_cb_t callback, void* userdata) {
    VIREO_PULSE_FORWARD(pa_context_get_server_info, nullptr, context, callback, userdata);
}

pa_operation* pa_context_get_sink_info_by_name(pa_context* context, const char* name, pa_sink_info_cb_t callback,
                                               void* userdata) {
    VIREO_PULSE_FORWARD(pa_context_get_sink_info_by_name, nullptr, context, name, callback, userdata);
}

pa_operation* pa_context_get_source_info_by_name(pa_context* context, const char* name, pa_source_info_cb_t callback,
                                                 void* userdata) {
    VIREO_PULSE_FORWARD(pa_context_get_source_info_by_name, nullptr, context, name, callback, userdata);
}

// `index` names a source output, the number pa_stream_get_index gives for a connected record
// stream, and not the index of a source.
pa_operation* pa_context_move_source_output_by_name(pa_context* context, uint32_t index, const char* source_name,
                                                    pa_context_success_cb_t callback, void* userdata) {
    VIREO_PULSE_FORWARD(pa_context_move_source_output_by_name, nullptr, context, index, source_name, callback,
                        userdata);
}

// Any answer but PA_OPERATION_RUNNING ends a loop that waits for the operation; cancelled does so
// without claiming that the request was carried out.
pa_operation_state_t pa_operation_get_state(const pa_operation* operation) {
    VIREO_PULSE_FORWARD(pa_operation_get_state, PA_OPERATION_CANCELLED, operation);
}

void pa_operation_unref(pa_operation* operation) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_operation_unref))
        real(operation);
}

pa_stream* pa_stream_new(pa_context* context, const char* name, const pa_sample_spec* spec, const pa_channel_map* map) {
    VIREO_PULSE_FORWARD(pa_stream_new, nullptr, context, name, spec, map);
}

int pa_stream_connect_record(pa_stream* stream, const char* device, const pa_buffer_attr* buffer,
                             pa_stream_flags_t flags) {
    VIREO_PULSE_FORWARD(pa_stream_connect_record, -1, stream, device, buffer, flags);
}

// As with the context, a failed state ends a wait for the stream to become ready.
pa_stream_state_t pa_stream_get_state(const pa_stream* stream) {
    VIREO_PULSE_FORWARD(pa_stream_get_state, PA_STREAM_FAILED, stream);
}

void pa_stream_set_moved_callback(pa_stream* stream, pa_stream_notify_cb_t callback, void* userdata) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_stream_set_moved_callback))
        real(stream, callback, userdata);
}

// 0 is a valid index, so it could not stand for a missing stream; PA_INVALID_INDEX can.
uint32_t pa_stream_get_index(const pa_stream* stream) {
    VIREO_PULSE_FORWARD(pa_stream_get_index, PA_INVALID_INDEX, stream);
}

const char* pa_stream_get_device_name(const pa_stream* stream) {
    VIREO_PULSE_FORWARD(pa_stream_get_device_name, nullptr, stream);
}

// On the -1 path neither `data` nor `bytes` is written, so a caller must look at the result before
// it touches the fragment.
int pa_stream_peek(pa_stream* stream, const void** data, size_t* bytes) {
    VIREO_PULSE_FORWARD(pa_stream_peek, -1, stream, data, bytes);
}

int pa_stream_drop(pa_stream* stream) {
    VIREO_PULSE_FORWARD(pa_stream_drop, -1, stream);
}

int pa_stream_disconnect(pa_stream* stream) {
    VIREO_PULSE_FORWARD(pa_stream_disconnect, -1, stream);
}

void pa_stream_unref(pa_stream* stream) {
    if (auto* real = VIREO_ON_DEMAND(libpulse(), pa_stream_unref))
        real(stream);
}

// Without the library, every error text is why it could not be opened.
const char* pa_strerror(int error) {
    // `error` plays no part on the fallback path. After a failed start, the PA_ERR_INTERNAL from
    // pa_context_errno therefore turns into the text held by the library object.
    VIREO_PULSE_FORWARD(pa_strerror, libpulse().error_text(), error);
}

}  // extern "C"
