#pragma once
// The tabs whose operation makes sense on every frame (resize, crop, rotate and flip, watermark,
// colour) take every frame of an animated GIF or WebP and every page of a TIFF through it, with
// the frames' delays and the animation's looping kept, when the result's format holds them.
#include <string>

#include "operations/batch_job.h"

namespace tessaly {

// Handles `source` frame by frame when it holds several frames or pages and its result is a GIF,
// WebP or TIFF: each frame goes through job.ApplyToPicture as one picture would, and the result
// is one file of as many frames, written as the job's other results are (output name, photo
// data). False, with nothing written, when the source holds one frame, the result's format holds
// one, the job has no in-memory form (a tab that asks about each file) or its first frame leaves
// no picture: the job then handles the file as one picture, and its first frame or page is kept
// with the warning "only the first frame was kept" ("…page…"). A lossless source (GIF, TIFF, a
// lossless WebP) is written lossless as WebP. Transparency: a GIF's clear pixels stay clear as in
// the GIF's one picture (through the exact turns and cuts); with "keep layout" a WebP's or TIFF's
// pixels of alpha below 128 do too; other alpha is composited over white.
// Throws as HandleFile does.
// `target`: the path the result is written to; empty: OutputPath(outputFolder, source).
bool HandleEachFrame(BatchJob& job, const std::string& source, const std::string& outputFolder,
                     const std::string& target = "");

}  // namespace tessaly
