// A pointer for a headless GNOME Shell, which has none: reads "X Y" lines from standard input and
// moves the pointer to that point of the primary monitor, so that programs see genuine pointer
// motion. Prints "ready" once the pointer exists and "moved" after each motion was accepted.
//
// mutter has no virtual-pointer protocol for Wayland clients; it takes input through its remote
// desktop service on the session bus instead. Absolute motion there is given in the coordinates
// of a screen cast stream, so a recording of the primary monitor is linked to the session (its
// PipeWire stream is never read).
//
//   mutter_pointer
#include <stdio.h>
#include <stdlib.h>

#include <gio/gio.h>

static const char* const k_mutter_rd = "org.gnome.Mutter.RemoteDesktop";
static const char* const k_mutter_sc = "org.gnome.Mutter.ScreenCast";

// Calls a method of mutter's and returns its answer, or dies with the error.
static GVariant* call(GDBusConnection* bus, const char* service, const char* path, const char* interface,
                      const char* method, GVariant* args, const char* answer_type) {
    GError* error = NULL;
    GVariant* answer = g_dbus_connection_call_sync(bus, service, path, interface, method, args,
                                                   answer_type ? G_VARIANT_TYPE(answer_type) : NULL,
                                                   G_DBUS_CALL_FLAGS_NONE, 60000, NULL, &error);
    if (!answer) {
        fprintf(stderr, "mutter_pointer: %s.%s: %s\n", interface, method, error->message);
        exit(1);
    }
    return answer;
}

int main(void) {
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "mutter_pointer: no session bus: %s\n", error->message);
        return 1;
    }

    char* desktop = NULL;
    GVariant* answer =
        call(bus, k_mutter_rd, "/org/gnome/Mutter/RemoteDesktop", k_mutter_rd, "CreateSession", NULL, "(o)");
    g_variant_get(answer, "(o)", &desktop);
    g_variant_unref(answer);

    answer = call(bus, k_mutter_rd, desktop, "org.freedesktop.DBus.Properties", "Get",
                  g_variant_new("(ss)", "org.gnome.Mutter.RemoteDesktop.Session", "SessionId"), "(v)");
    GVariant* id = NULL;
    g_variant_get(answer, "(v)", &id);
    g_variant_unref(answer);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id", id);
    char* cast = NULL;
    answer = call(bus, k_mutter_sc, "/org/gnome/Mutter/ScreenCast", k_mutter_sc, "CreateSession",
                  g_variant_new("(a{sv})", &options), "(o)");
    g_variant_get(answer, "(o)", &cast);
    g_variant_unref(answer);

    // An empty connector name records the primary monitor.
    char* stream = NULL;
    answer = call(bus, k_mutter_sc, cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                  g_variant_new("(sa{sv})", "", NULL), "(o)");
    g_variant_get(answer, "(o)", &stream);
    g_variant_unref(answer);

    // Starting the remote desktop session starts the screen cast linked to it.
    g_variant_unref(call(bus, k_mutter_rd, desktop, "org.gnome.Mutter.RemoteDesktop.Session", "Start", NULL, NULL));
    printf("ready\n");
    fflush(stdout);

    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        double x = 0;
        double y = 0;
        if (sscanf(line, "%lf %lf", &x, &y) != 2)
            continue;
        g_variant_unref(call(bus, k_mutter_rd, desktop, "org.gnome.Mutter.RemoteDesktop.Session",
                             "NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream, x, y), NULL));
        printf("moved\n");
        fflush(stdout);
    }
    g_variant_unref(call(bus, k_mutter_rd, desktop, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", NULL, NULL));
    g_free(stream);
    g_free(cast);
    g_free(desktop);
    g_object_unref(bus);
    return 0;
}
