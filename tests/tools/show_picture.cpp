// A window that fills its area with a known picture: four quadrants of plain colours, so that a
// screenshot can be checked point by point. With GDK_BACKEND=wayland (the default) it is a native
// Wayland window, never an X window.
//
//   show_picture TITLE [reversed]
// "reversed" draws the quadrants in the opposite order, so that two such windows tell apart.
// Prints "shown" once the first frame has been drawn.
#include <cstdio>
#include <string_view>

#include <gtk/gtk.h>

namespace {

// Top left, top right, bottom left, bottom right.
constexpr double k_quadrants[4][3] = {{0.90, 0.10, 0.10}, {0.10, 0.70, 0.20}, {0.15, 0.25, 0.90}, {0.95, 0.85, 0.10}};

bool g_reversed = false;

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    for (int i = 0; i < 4; ++i) {
        const double* colour = k_quadrants[g_reversed ? 3 - i : i];
        cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
        cairo_rectangle(cr, (i % 2) * width / 2, (i / 2) * height / 2, width / 2, height / 2);
        cairo_fill(cr);
    }
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* backend = g_getenv("GDK_BACKEND");
    gdk_set_allowed_backends(backend && *backend ? backend : "wayland");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "show_picture: cannot open the Wayland display\n");
        return 1;
    }
    g_reversed = argc > 2 && std::string_view(argv[2]) == "reversed";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "picture");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(draw), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect_after(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                               std::printf("shown\n");
                               std::fflush(stdout);
                               return FALSE;
                           }),
                           nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
