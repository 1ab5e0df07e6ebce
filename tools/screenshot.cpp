// Writes a PNG of the whole X display (used under Xvfb by scripts/run and the
// window test, where no other screenshot program is installed).
//   kinst-screenshot OUT.png
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kinst-screenshot OUT.png\n");
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "kinst-screenshot: cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* image = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!image) {
    std::fprintf(stderr, "kinst-screenshot: cannot read the display\n");
    return 1;
  }
  GError* error = nullptr;
  if (!gdk_pixbuf_save(image, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "kinst-screenshot: %s\n", error ? error->message : "cannot write");
    return 1;
  }
  g_object_unref(image);
  return 0;
}
