/* libvips in one process on its fastest paths: shrink-on-load for the JPEG resize, sequential
 * access where the task allows it, N threads each running one file's pipeline at a time (libvips'
 * own concurrency 1 per pipeline), taking the files from one shared counter.
 *
 *   vips_run [--threads N] TASK OUT_DIR FILE...
 *
 * TASK: resize (JPEG, 50 % by shrink-on-load), resize-png (2 x 2 shrink), reencode (quality 75),
 * rotate (90 degrees clockwise), crop (1000 x 1000 from the top-left), trim (the uniform border at
 * a threshold of 10), recipe (the crop of 2800 x 1800 at 100, 100, then a 2 x 2 shrink from the
 * full decode, then a text drawn in black at 10, 10: crop + resize 50 % + watermark in one
 * pipeline, without shrink-on-load). Every JPEG is written baseline 4:2:0 with standard Huffman tables, quality 90
 * unless said. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

static const char* task;
static const char* out;
static char** files;
static int nfiles;
static atomic_int next_file;
static atomic_int failed;
static VipsImage* watermark_text; /* the recipe's text, rendered once as our runner does */

static int save(VipsImage* image, const char* path, int quality) {
  size_t n = strlen(path);
  if (n > 4 && strcmp(path + n - 4, ".png") == 0) return vips_pngsave(image, path, NULL);
  return vips_jpegsave(image, path, "Q", quality, "optimize_coding", FALSE, "interlace", FALSE,
                       "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON, NULL);
}

static int handle(const char* file) {
  const char* name = strrchr(file, '/') ? strrchr(file, '/') + 1 : file;
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", out, name);
  VipsImage* in = NULL;
  VipsImage* result = NULL;
  int quality = 90, status = 0;
  if (strcmp(task, "resize") == 0) {
    in = vips_image_new_from_file(file, "shrink", 2, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (in) { result = in; g_object_ref(result); }
  } else if (strcmp(task, "resize-png") == 0) {
    in = vips_image_new_from_file(file, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    status = !in || vips_shrink(in, &result, 2.0, 2.0, NULL);
  } else if (strcmp(task, "reencode") == 0) {
    quality = 75;
    in = vips_image_new_from_file(file, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (in) { result = in; g_object_ref(result); }
  } else if (strcmp(task, "rotate") == 0) {
    in = vips_image_new_from_file(file, NULL);
    status = !in || vips_rot(in, &result, VIPS_ANGLE_D90, NULL);
  } else if (strcmp(task, "crop") == 0) {
    in = vips_image_new_from_file(file, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    status = !in || vips_crop(in, &result, 0, 0, 1000, 1000, NULL);
  } else if (strcmp(task, "trim") == 0) {
    int left, top, width, height;
    in = vips_image_new_from_file(file, NULL);
    status = !in || vips_find_trim(in, &left, &top, &width, &height, "threshold", 10.0, NULL) ||
             vips_crop(in, &result, left, top, width, height, NULL);
  } else if (strcmp(task, "recipe") == 0) {
    VipsImage *cut = NULL, *small = NULL, *placed = NULL;
    in = vips_image_new_from_file(file, "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    double black[] = {0, 0, 0};
    status = !in || vips_crop(in, &cut, 100, 100, 2800, 1800, NULL) ||
             vips_shrink(cut, &small, 2.0, 2.0, NULL) ||
             vips_embed(watermark_text, &placed, 10, 10, small->Xsize, small->Ysize, NULL) ||
             vips_draw_mask(small, black, 3, placed, 0, 0, NULL);
    if (!status) { result = small; small = NULL; }
    if (cut) g_object_unref(cut);
    if (small) g_object_unref(small);
    if (placed) g_object_unref(placed);
  } else {
    return 3; /* no such task on this path (no text overlay) */
  }
  if (status || !result || save(result, path, quality)) {
    fprintf(stderr, "%s: %s\n", file, vips_error_buffer());
    return 1;
  }
  g_object_unref(result);
  g_object_unref(in);
  return 0;
}

static void* work(void* unused) {
  (void)unused;
  for (int i; (i = atomic_fetch_add(&next_file, 1)) < nfiles;) {
    int status = handle(files[i]);
    if (status) { atomic_store(&failed, status); break; }
  }
  vips_thread_shutdown();
  return NULL;
}

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  int threads = 1, first = 1;
  if (argc > 2 && strcmp(argv[1], "--threads") == 0) { threads = atoi(argv[2]); first = 3; }
  if (argc - first < 2 || threads < 1) {
    fprintf(stderr, "usage: vips_run [--threads N] TASK OUT_DIR FILE...\n");
    return 2;
  }
  task = argv[first];
  out = argv[first + 1];
  files = argv + first + 2;
  nfiles = argc - first - 2;
  vips_concurrency_set(1);
  if (strcmp(task, "recipe") == 0 &&
      vips_text(&watermark_text, "Tessaly", "font", "DejaVu Sans 14", "dpi", 96, NULL)) {
    fprintf(stderr, "%s\n", vips_error_buffer());
    return 1;
  }
  vips_cache_set_max(0);
  if (threads > nfiles) threads = nfiles > 0 ? nfiles : 1;
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  for (int t = 0; t < threads; ++t) pthread_create(&ids[t], NULL, work, NULL);
  for (int t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  free(ids);
  vips_shutdown();
  return atomic_load(&failed);
}
