/* Reads a region of the screen and prints a fingerprint of its pixels and the number of distinct colours in it,
 * so that a script can wait for a pane to open, a list to fill or a row to appear without a fixed time.
 *
 *   window_pixels X Y WIDTH HEIGHT      prints "FINGERPRINT COLOURS"; ends with 2 on a usage or display error
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: window_pixels X Y WIDTH HEIGHT\n");
        return 2;
    }
    int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > 8192 || height > 8192) {
        fprintf(stderr, "window_pixels: the region %s %s %s %s is not on the screen\n", argv[1], argv[2], argv[3],
                argv[4]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "window_pixels: no display\n");
        return 2;
    }
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) {
        fprintf(stderr, "window_pixels: the region could not be read\n");
        XCloseDisplay(display);
        return 2;
    }
    /* FNV-1a over the pixels, and the distinct colours in an open-addressed set twice the size of the region. */
    uint64_t fingerprint = 1469598103934665603ull;
    size_t slots = 1;
    while (slots < (size_t)width * (size_t)height * 2)
        slots <<= 1;
    unsigned long* seen = calloc(slots, sizeof *seen);
    unsigned char* used = calloc(slots, 1);
    if (!seen || !used) {
        fprintf(stderr, "window_pixels: out of memory\n");
        return 2;
    }
    size_t colours = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            unsigned long pixel = XGetPixel(image, column, row) & 0xffffffu;
            for (int byte = 0; byte < 3; ++byte) {
                fingerprint ^= (pixel >> (8 * byte)) & 0xffu;
                fingerprint *= 1099511628211ull;
            }
            size_t slot = (size_t)(pixel * 2654435761u) & (slots - 1);
            while (used[slot] && seen[slot] != pixel)
                slot = (slot + 1) & (slots - 1);
            if (!used[slot]) {
                used[slot] = 1;
                seen[slot] = pixel;
                ++colours;
            }
        }
    }
    printf("%016llx %zu\n", (unsigned long long)fingerprint, colours);
    free(seen);
    free(used);
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
