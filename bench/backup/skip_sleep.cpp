// A preload library for diagnosis only: nanosleep and clock_nanosleep
// return at once. run_bench.sh --without-pause runs tessarocli with it to
// show what a run costs without its fixed waits (the run sequence pauses
// about 3 s at the end of every run). Never part of a real run.

#include <time.h>

extern "C" {

int nanosleep(const struct timespec*, struct timespec* rem)
{
    if (rem)
        rem->tv_sec = rem->tv_nsec = 0;
    return 0;
}

int clock_nanosleep(clockid_t, int, const struct timespec*, struct timespec* rem)
{
    if (rem)
        rem->tv_sec = rem->tv_nsec = 0;
    return 0;
}

}  // extern "C"
