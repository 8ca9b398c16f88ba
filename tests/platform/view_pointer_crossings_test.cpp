#include "platform/linux/view_pointer_crossings.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vireo {
namespace {

// What a crossing handler connected after the tracking (as WebKit's own handler runs after it)
// is handed.
struct Heard {
    GdkEventType type;
    double x, y;
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* out) {
    *out << (heard.type == GDK_ENTER_NOTIFY ? "enter" : "leave") << " at " << heard.x << "," << heard.y;
}

struct Crossing {
    GdkEventType type;
    double x, y;  // in the view
    double root_x, root_y;
    GdkCrossingMode mode = GDK_CROSSING_NORMAL;
    GdkNotifyType detail = GDK_NOTIFY_ANCESTOR;
};

// A 200 × 100 "view" in a window at the top left of the screen, with the tracking on it.
class ViewPointerCrossings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-session --display";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        m_view = gtk_event_box_new();
        gtk_widget_set_size_request(m_view, 200, 100);
        gtk_container_add(GTK_CONTAINER(m_window), m_view);
        track_pointer_crossings(m_view, m_server);
        auto record = +[](GtkWidget*, GdkEventCrossing* event, gpointer heard) {
            static_cast<std::vector<Heard>*>(heard)->push_back({event->type, event->x, event->y});
            return GDK_EVENT_PROPAGATE;
        };
        g_signal_connect_after(m_view, "enter-notify-event", G_CALLBACK(record), &m_heard);
        g_signal_connect_after(m_view, "leave-notify-event", G_CALLBACK(record), &m_heard);
        gtk_widget_show_all(m_window);
        GtkAllocation allocation{0, 0, 200, 100};
        gtk_widget_size_allocate(m_view, &allocation);
    }
    void TearDown() override {
        if (m_window)
            gtk_widget_destroy(m_window);
    }

    std::vector<Heard> cross(const Crossing& crossing) {
        m_heard.clear();
        GdkEvent* event = gdk_event_new(crossing.type);
        event->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_view)));
        event->crossing.x = crossing.x;
        event->crossing.y = crossing.y;
        event->crossing.x_root = crossing.root_x;
        event->crossing.y_root = crossing.root_y;
        event->crossing.mode = crossing.mode;
        event->crossing.detail = crossing.detail;
        gtk_widget_event(m_view, event);
        gdk_event_free(event);
        return m_heard;
    }

    // Hides the window under the pointer at `root` (the leave the server then reports), shows it
    // again, and tells what the view heard on being shown.
    std::vector<Heard> hide_and_show(double root_x, double root_y) {
        gtk_widget_hide(m_window);
        cross({GDK_LEAVE_NOTIFY, 61, 80, root_x, root_y});
        m_heard.clear();
        gtk_widget_show(m_window);
        return m_heard;
    }

    // The pointer moves within the view.
    void move(double x, double y, double root_x, double root_y) {
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(m_view)));
        event->motion.x = x;
        event->motion.y = y;
        event->motion.x_root = root_x;
        event->motion.y_root = root_y;
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_view, "motion-notify-event", event, &handled);
        gdk_event_free(event);
    }

    // Where the display's real pointer is.
    std::pair<double, double> pointer() {
        double x = 0, y = 0;
        gdk_device_get_position_double(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())),
                                       nullptr, &x, &y);
        return {x, y};
    }

    PointerServer m_server = PointerServer::x11;
    GtkWidget* m_window = nullptr;
    GtkWidget* m_view = nullptr;
    std::vector<Heard> m_heard;
};

class ViewPointerCrossingsOnXWayland : public ViewPointerCrossings {
protected:
    ViewPointerCrossingsOnXWayland() { m_server = PointerServer::xwayland; }
};

using ::testing::ElementsAre;

TEST_F(ViewPointerCrossings, ALeaveTheServerPlacedInsideTheViewComesFromOutside) {
    // XWayland, the pointer gone to a Wayland window: it reports the last point inside.
    EXPECT_THAT(cross({GDK_LEAVE_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
}

TEST_F(ViewPointerCrossings, CrossingsThatTellWhereThePointerIsPassUnchanged) {
    EXPECT_THAT(cross({GDK_LEAVE_NOTIFY, -40, 80, 420, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -40, 80}));
    EXPECT_THAT(cross({GDK_LEAVE_NOTIFY, 200, 50, 660, 453}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, 200, 50}));
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 61, 80}));
    // Into a window inside the view, and a grab taking the pointer: the pointer has not left.
    EXPECT_THAT(
        cross(
            {.type = GDK_LEAVE_NOTIFY, .x = 61, .y = 80, .root_x = 526, .root_y = 483, .detail = GDK_NOTIFY_INFERIOR}),
        ElementsAre(Heard{GDK_LEAVE_NOTIFY, 61, 80}));
    EXPECT_THAT(
        cross({.type = GDK_LEAVE_NOTIFY, .x = 61, .y = 80, .root_x = 526, .root_y = 483, .mode = GDK_CROSSING_GRAB}),
        ElementsAre(Heard{GDK_LEAVE_NOTIFY, 61, 80}));
}

TEST_F(ViewPointerCrossings, AWindowShownAgainUnderTheRestingPointerKeepsItsHover) {
    auto [x, y] = pointer();
    EXPECT_THAT(hide_and_show(x, y), ElementsAre());
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, x + 0.4, y}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 61, 80}));
}

TEST_F(ViewPointerCrossings, APointerThatMovedWhileTheWindowWasHiddenHasLeftItWhenShown) {
    auto [x, y] = pointer();
    EXPECT_THAT(hide_and_show(x + 30, y), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, x + 30, y}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 61, 80}));
}

// XWayland reports the last point it knew while the pointer is over a Wayland window: shown again,
// the view looks as if the pointer rested, and the entry tells that it came from elsewhere.
TEST_F(ViewPointerCrossings, APointerBackFromElsewhereLeftTheViewFirst) {
    auto [x, y] = pointer();
    EXPECT_THAT(hide_and_show(x, y), ElementsAre());
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 63, 80, x + 2, y}),
                ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}, Heard{GDK_ENTER_NOTIFY, 63, 80}));
    // Only the first entry after the window came back is compared.
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 10, 10, x - 51, y - 70}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 10, 10}));
}

// The pointer gone to a Wayland window, XWayland enters the window by itself at the point where
// the pointer left it whenever the window changes: no news of the pointer, until it moves.
TEST_F(ViewPointerCrossingsOnXWayland, AnEntryWhereThePointerLastLeftWaitsForAMotion) {
    EXPECT_THAT(cross({GDK_LEAVE_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, 526.4, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
    // A motion at a point of its own: the pointer is here, and its entries are believed again.
    move(65, 80, 530, 483);
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 61, 80}));
}

TEST_F(ViewPointerCrossingsOnXWayland, AnEntryElsewhereIsThePointerComingBack) {
    EXPECT_THAT(cross({GDK_LEAVE_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 63, 80, 528, 483}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 63, 80}));
}

// An X server always knows where the pointer is: an entry where it left is the pointer back.
TEST_F(ViewPointerCrossings, OnX11AnEntryWhereThePointerLeftIsBelieved) {
    EXPECT_THAT(cross({GDK_LEAVE_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_LEAVE_NOTIFY, -1, -1}));
    EXPECT_THAT(cross({GDK_ENTER_NOTIFY, 61, 80, 526, 483}), ElementsAre(Heard{GDK_ENTER_NOTIFY, 61, 80}));
}

}  // namespace
}  // namespace vireo
