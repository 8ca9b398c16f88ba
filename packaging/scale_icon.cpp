// Writes the application icon at one size of the icon theme: scale_icon SOURCE SIZE OUTPUT.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: scale_icon SOURCE SIZE OUTPUT\n");
        return 2;
    }
    int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* icon = gdk_pixbuf_new_from_file_at_scale(argv[1], size, size, TRUE, &error);
    if (icon && gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr)) {
        g_object_unref(icon);
        return 0;
    }
    std::fprintf(stderr, "scale_icon: %s\n", error ? error->message : "cannot scale");
    return 1;
}
