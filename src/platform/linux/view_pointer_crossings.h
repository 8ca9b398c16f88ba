#pragma once

#include <gtk/gtk.h>

namespace vireo {

// Keeps the page's idea of the element under the pointer true when the window system reports a
// crossing of the view without telling where the pointer went.
//
// WebKit takes a crossing event for a pointer movement to the event's coordinates and hit-tests
// there. XWayland cannot know where the pointer goes when it leaves for a Wayland surface, so
// its leave carries the last point inside the view: the page then still finds the pointer on the
// element it left, and a pointer coming back onto that element never enters it. Such a leave is
// handed on from a point outside the view.
//
// A window hidden under the pointer (for a screenshot, or by its own "隐藏" button) hears a leave
// at the point where the pointer rested, which keeps that element hovered: shown again under the
// same resting pointer, nothing enters anew and nothing fires by itself. A pointer that has moved
// meanwhile (as the server tells when the window is shown, or the first entry afterwards) has left
// the view first. On XWayland, a pointer that went over Wayland windows while the window was
// hidden and came back to the very point where it rested cannot be told from one that rested.
//
// XWayland also enters our window by itself at the point where the pointer last left it, while
// the pointer rests over a Wayland window (KWin's does so whenever the window is restacked or
// shown again): such an entry is handed on as a leave, and the page hears of the pointer at its
// next motion, so that a window brought back by the restore shortcut starts no hover action
// under a pointer that rests elsewhere.
enum class PointerServer { x11, xwayland };
void track_pointer_crossings(GtkWidget* view, PointerServer server = PointerServer::x11);

}  // namespace vireo
