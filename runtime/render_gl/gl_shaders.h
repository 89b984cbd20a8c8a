// GLSL 3.30 sources of the raster pipeline.
#pragma once

// Declares the pipeline's shader sources as constant pointers, so every file that includes this
// shares one definition of each text.
extern const char* const kGlGeoVs;
extern const char* const kGlGeoFs;
extern const char* const kGlTexVs;
extern const char* const kGlTexFs;
extern const char* const kGlBlitVs;
extern const char* const kGlBlitHiVs;
extern const char* const kGlCopyFs;
extern const char* const kGlFullVs;
extern const char* const kGlPackFs;
extern const char* const kGlStencilFs;
