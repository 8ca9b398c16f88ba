// Input for a headless KWin, which has no devices of its own: reads lines from standard input and
// hands them to KWin's fake input interface, so that programs see genuine input from the
// compositor's own input path (KWin's global shortcuts included).
//
//   "X Y"             moves the pointer to that point of the output layout; prints "moved"
//   "keys CODE..."    presses the evdev key codes in order and releases them in reverse; prints
//                     "pressed" once KWin has them all
//
// Prints "ready" once KWin has accepted the device. KWin offers the interface only to programs
// whose desktop file names it (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "fake-input-client-protocol.h"

enum { k_fake_input_version = 4, k_key_released = 0, k_key_pressed = 1, k_most_keys = 8 };

static struct org_kde_kwin_fake_input* fake_input;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= k_fake_input_version)
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, k_fake_input_version);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static int press_keys(struct wl_display* display, char* codes) {
    uint32_t keys[k_most_keys];
    int count = 0;
    for (char* code = strtok(codes, " \n"); code && count < k_most_keys; code = strtok(NULL, " \n"))
        keys[count++] = (uint32_t)strtoul(code, NULL, 10);
    for (int i = 0; i < count; ++i)
        org_kde_kwin_fake_input_keyboard_key(fake_input, keys[i], k_key_pressed);
    for (int i = count - 1; i >= 0; --i)
        org_kde_kwin_fake_input_keyboard_key(fake_input, keys[i], k_key_released);
    return wl_display_roundtrip(display);
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "kwin_input: cannot connect to the Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!fake_input) {
        fprintf(stderr, "kwin_input: KWin offers this program no fake input (version %d)\n", k_fake_input_version);
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "Vireo AI tests", "input for a headless desktop");
    if (wl_display_roundtrip(display) < 0)
        return 1;
    printf("ready\n");
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        int x = 0;
        int y = 0;
        if (strncmp(line, "keys ", 5) == 0) {
            if (press_keys(display, line + 5) < 0)
                return 1;
            printf("pressed\n");
        } else if (sscanf(line, "%d %d", &x, &y) == 2) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake_input, wl_fixed_from_int(x), wl_fixed_from_int(y));
            if (wl_display_roundtrip(display) < 0)
                return 1;
            printf("moved\n");
        } else {
            continue;
        }
        fflush(stdout);
    }
    org_kde_kwin_fake_input_destroy(fake_input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
