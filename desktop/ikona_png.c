/* Renders the icon's SVG into PNG files at the sizes window managers ask for, at build
 * time: the program then shows its window icon without loading an SVG renderer (librsvg
 * alone is several megabytes of memory in every running copy).
 *
 *   ikona_png VSTUP.svg VYSTUP_PRIECINOK VELKOST...
 *
 * Writes VYSTUP_PRIECINOK/ikona-<VELKOST>.png for each size. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s VSTUP.svg VYSTUP_PRIECINOK VELKOST...\n", argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    const int velkost = atoi(argv[i]);
    GError* chyba = NULL;
    GdkPixbuf* obrazok = gdk_pixbuf_new_from_file_at_scale(argv[1], velkost, velkost, TRUE, &chyba);
    if (obrazok == NULL) {
      /* Without gdk-pixbuf's SVG loader (librsvg2-common) there is nothing to render with. */
      fprintf(stderr, "%s: %s\n", argv[1], chyba ? chyba->message : "nedá sa načítať");
      return 1;
    }
    char cesta[4096];
    snprintf(cesta, sizeof cesta, "%s/ikona-%d.png", argv[2], velkost);
    if (!gdk_pixbuf_save(obrazok, cesta, "png", &chyba, "compression", "9", NULL)) {
      fprintf(stderr, "%s: %s\n", cesta, chyba ? chyba->message : "nedá sa zapísať");
      return 1;
    }
    g_object_unref(obrazok);
  }
  return 0;
}
