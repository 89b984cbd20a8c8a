// A diagnostic history of the 600 most recent presented frames as
// 120-line RGB565 thumbnails, readable by frame or sequence number and
// freezable around an event. The pixel store (about 99 MiB) is allocated on
// first use unless PSX_PRESENT_IMAGE_RING starts with "0".
#pragma once

#include <stdint.h>

extern "C" {
int present_image_ring_thumb_w(int32_t width, int32_t height);
int present_image_ring_accepting(void);
// 120 rows of width pixels in R, G, B, x byte order, stride bytes apart.
void present_image_ring_push(int32_t frame, const uint8_t* pixels, int32_t width, int32_t stride, int32_t flip);
// height rows of width 0xAARRGGBB values, stride values apart; scaled down.
void present_image_ring_push_argb(int32_t frame, const uint32_t* pixels, int32_t width, int32_t height,
                                  int32_t stride);
int present_image_ring_set_frozen(int32_t frozen);
int present_image_ring_frozen(void);
void present_image_ring_span(uint32_t* min_frame, uint32_t* max_frame, int32_t* count);
void present_image_ring_sequence_span(int32_t* min_seq, int32_t* max_seq);
// A new RGB888 image (caller frees with free()); 1 when found.
int present_image_ring_get_rgb(int32_t frame, uint8_t** pixels, int32_t* width, int32_t* height);
int present_image_ring_get_sequence_rgb(int32_t sequence, uint8_t** pixels, int32_t* width, int32_t* height,
                                        int32_t* frame);
}

// Test seam: forget everything, the store included, and re-read the switch.
void present_image_ring_reset(void);
bool present_image_ring_allocated(void);
