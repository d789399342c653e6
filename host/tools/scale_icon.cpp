// Build step: scales the program's 512 px icon to one size of the hicolor icon theme.
// Usage: scale_icon <source.png> <size> <output.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scale_icon <source.png> <size> <output.png>\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!source || size <= 0) {
    std::fprintf(stderr, "scale_icon: %s\n", error ? error->message : "bad size");
    return 1;
  }
  g_autoptr(GdkPixbuf) scaled = gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
  if (!gdk_pixbuf_save(scaled, argv[3], "png", &error, nullptr)) {
    std::fprintf(stderr, "scale_icon: %s\n", error->message);
    return 1;
  }
  return 0;
}
