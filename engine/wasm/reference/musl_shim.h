/* Included first in every musl math source of the reference program: glibc's
 * <math.h> declares __sin, __cos and others with other types than musl's
 * internal helpers of the same names, so its declarations are renamed here
 * and <math.h> is then already included when musl's libm.h asks for it. */
#define __sin glibc___sin
#define __cos glibc___cos
#define __tan glibc___tan
#define __sindf glibc___sindf
#define __cosdf glibc___cosdf
#include <math.h>
#undef __sin
#undef __cos
#undef __tan
#undef __sindf
#undef __cosdf
