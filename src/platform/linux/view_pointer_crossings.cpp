#include "platform/linux/view_pointer_crossings.h"

#include <cmath>
#include <optional>
#include <utility>

namespace vireo {

namespace {

constexpr const char* k_state_key = "vireo-pointer-crossings";

struct RootPoint {
    double x = 0;
    double y = 0;
};

struct CrossingState {
    bool xwayland = false;
    // Where the pointer was when the view's window went away under it, until the next entry.
    std::optional<RootPoint> hidden_under_pointer;
    // XWayland: where the pointer last left the shown view, until it is seen anywhere else.
    std::optional<RootPoint> left_at;
};

// Crossings between the view and a window inside it, and those of pointer grabs, say nothing
// about the pointer leaving the view.
bool is_plain_crossing(const GdkEventCrossing& event) {
    return event.mode == GDK_CROSSING_NORMAL && event.detail != GDK_NOTIFY_INFERIOR;
}

bool inside_view(GtkWidget* view, const GdkEventCrossing& event) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(view, &allocation);
    return event.x >= 0 && event.y >= 0 && event.x < allocation.width && event.y < allocation.height;
}

RootPoint root_point(const GdkEventCrossing& event) {
    return {event.x_root, event.y_root};
}

// Less than a pixel apart: the pointer has not moved.
bool same_point(RootPoint a, RootPoint b) {
    return std::fabs(a.x - b.x) < 1 && std::fabs(a.y - b.y) < 1;
}

GdkDevice* pointer_of(GtkWidget* view) {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
}

// Hands the view a leave from a point outside it, so that the page hit-tests nothing.
void leave_from_outside(GtkWidget* view, RootPoint pointer) {
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window)
        return;
    GdkEvent* leave = gdk_event_new(GDK_LEAVE_NOTIFY);
    leave->crossing.window = GDK_WINDOW(g_object_ref(window));
    leave->crossing.time = GDK_CURRENT_TIME;
    leave->crossing.x = -1;
    leave->crossing.y = -1;
    leave->crossing.x_root = pointer.x;
    leave->crossing.y_root = pointer.y;
    leave->crossing.mode = GDK_CROSSING_NORMAL;
    leave->crossing.detail = GDK_NOTIFY_ANCESTOR;
    if (GdkDevice* device = pointer_of(view))
        gdk_event_set_device(leave, device);
    gtk_widget_event(view, leave);
    gdk_event_free(leave);
}

gboolean on_leave(GtkWidget* view, GdkEventCrossing* event, gpointer data) {
    auto& state = *static_cast<CrossingState*>(data);
    if (!is_plain_crossing(*event))
        return GDK_EVENT_PROPAGATE;
    if (!gtk_widget_get_mapped(view)) {
        state.hidden_under_pointer = root_point(*event);
        return GDK_EVENT_PROPAGATE;
    }
    if (state.xwayland)
        state.left_at = root_point(*event);
    if (!inside_view(view, *event))
        return GDK_EVENT_PROPAGATE;
    leave_from_outside(view, root_point(*event));
    return GDK_EVENT_STOP;
}

// Shown again: a pointer that has moved since the window went away is no longer on what the page
// last found under it. The server knows where the pointer is, except XWayland while the pointer
// is over a Wayland window; there it reports the last point it knew, and the entry tells.
void on_map(GtkWidget* view, gpointer data) {
    auto& state = *static_cast<CrossingState*>(data);
    if (!state.hidden_under_pointer)
        return;
    GdkDevice* pointer = pointer_of(view);
    if (!pointer)
        return;
    RootPoint now;
    gdk_device_get_position_double(pointer, nullptr, &now.x, &now.y);
    if (same_point(*state.hidden_under_pointer, now))
        return;
    state.hidden_under_pointer.reset();
    leave_from_outside(view, now);
}

// XWayland keeps the pointer where it last saw it while the pointer is over Wayland windows, and
// enters the windows it finds there whenever they change (KWin's XWayland does so when our window
// is restacked or shown again), with no motion behind it. An entry at exactly the point where the
// pointer left the view is taken for that, not for the pointer coming back: the page hears of the
// pointer at its next motion, which a hand coming back makes at once.
gboolean on_enter(GtkWidget* view, GdkEventCrossing* event, gpointer data) {
    auto& state = *static_cast<CrossingState*>(data);
    if (!is_plain_crossing(*event))
        return GDK_EVENT_PROPAGATE;
    if (state.left_at && same_point(*state.left_at, root_point(*event))) {
        leave_from_outside(view, root_point(*event));
        return GDK_EVENT_STOP;
    }
    state.left_at.reset();
    auto hidden_at = std::exchange(state.hidden_under_pointer, std::nullopt);
    if (hidden_at && !same_point(*hidden_at, root_point(*event)))
        leave_from_outside(view, root_point(*event));
    return GDK_EVENT_PROPAGATE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto& state = *static_cast<CrossingState*>(data);
    if (state.left_at && !same_point(*state.left_at, {event->x_root, event->y_root}))
        state.left_at.reset();
    return GDK_EVENT_PROPAGATE;
}

}  // namespace

void track_pointer_crossings(GtkWidget* view, PointerServer server) {
    auto* state = new CrossingState{.xwayland = server == PointerServer::xwayland};
    g_object_set_data_full(
        G_OBJECT(view), k_state_key, state, +[](gpointer data) { delete static_cast<CrossingState*>(data); });
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(&on_leave), state);
    g_signal_connect(view, "enter-notify-event", G_CALLBACK(&on_enter), state);
    if (state->xwayland)
        g_signal_connect(view, "motion-notify-event", G_CALLBACK(&on_motion), state);
    g_signal_connect_after(view, "map", G_CALLBACK(&on_map), state);
}

}  // namespace vireo
