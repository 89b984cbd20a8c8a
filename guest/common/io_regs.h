/* The I/O registers the test programs poll: the interrupt controller, the
   serial port SIO0 (pads and memory cards) and the kernel's VBlank count. */
#pragma once

#include <stdint.h>

#define IO32(a) (*(volatile uint32_t*)(a))
#define IO16(a) (*(volatile uint16_t*)(a))
#define IO8(a) (*(volatile uint8_t*)(a))

#define I_STAT IO32(0x1F801070u)
#define I_MASK IO32(0x1F801074u)
#define JOY_DATA IO8(0x1F801040u)
#define JOY_STAT IO16(0x1F801044u)
#define JOY_MODE IO16(0x1F801048u)
#define JOY_CTRL IO16(0x1F80104Au)
#define JOY_BAUD IO16(0x1F80104Eu)
#define KERNEL_VBLANKS IO32(0x80000500u)
