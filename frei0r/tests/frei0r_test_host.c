/* A frei0r test host: loads one filter with dlopen, resolves every f0r_
 * symbol (each checked), prints the metadata and the parameters' defaults,
 * and runs frames with every kind of parameter the filter has, checking what
 * a frei0r host relies on:
 *   - parameters read back as they were set, of every kind;
 *   - frames of the effect carry the title, frames after it pass through
 *     unchanged;
 *   - the frame is the time (seconds here: this host is neither MLT nor
 *     ffmpeg): any order of requests, from any instance, on any thread, gives
 *     each frame as a run from the start renders it; frames without a usable
 *     time are counted;
 *   - pixels the title does not touch keep their RGBA bytes;
 *   - a progressive frame's even lines are the top-first frame's (both from
 *     field position 2k), its odd lines are not (2k, not 2k + 1);
 *   - an instance updated in strips (MLT's threads) passes the frames through;
 *   - empty and "0" strings are no value; a bad value leaves the frames
 *     untouched.
 * Usage: zask_frei0r_test_host FILTER.so */
#include <dlfcn.h>
#include <frei0r.h>
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define WIDTH 320
#define HEIGHT 240
#define RATE 25.0
#define EFFECT_FRAMES 16 /* length 0.64 s at 25 frames per second */
#define RUN_FRAMES 20

typedef struct {
    int (*init)(void);
    void (*deinit)(void);
    void (*get_plugin_info)(f0r_plugin_info_t*);
    void (*get_param_info)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned int, unsigned int);
    void (*destruct)(f0r_instance_t);
    void (*set_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*get_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*);
} Filter;

static int failures = 0;

#define CHECK(cond, ...)                                        \
    do {                                                        \
        if (!(cond)) {                                          \
            fprintf(stderr, "FAILED: " __VA_ARGS__);            \
            fprintf(stderr, "  (%s:%d)\n", __FILE__, __LINE__); \
            ++failures;                                         \
        }                                                       \
    } while (0)

static void* resolve(void* handle, const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == NULL) {
        fprintf(stderr, "FAILED: symbol %s is missing: %s\n", name, dlerror());
        ++failures;
    }
    return symbol;
}

static const char* kindName(int kind) {
    switch (kind) {
    case F0R_PARAM_BOOL:
        return "bool";
    case F0R_PARAM_DOUBLE:
        return "double";
    case F0R_PARAM_COLOR:
        return "color";
    case F0R_PARAM_POSITION:
        return "position";
    case F0R_PARAM_STRING:
        return "string";
    }
    return "unknown";
}

static int paramIndex(const Filter* f, int count, const char* name, int kind) {
    for (int i = 0; i < count; ++i) {
        f0r_param_info_t info;
        memset(&info, 0, sizeof info);
        f->get_param_info(&info, i);
        if (info.name != NULL && strcmp(info.name, name) == 0) {
            CHECK(info.type == kind, "parameter %s is a %s, expected %s\n", name, kindName(info.type), kindName(kind));
            return i;
        }
    }
    fprintf(stderr, "FAILED: no parameter %s\n", name);
    ++failures;
    return -1;
}

static void setString(const Filter* f, f0r_instance_t in, int index, const char* value) {
    if (index < 0) return;
    f0r_param_string s = (f0r_param_string)value;
    f->set_param_value(in, &s, index);
    f0r_param_string back = NULL;
    f->get_param_value(in, &back, index);
    CHECK(back != NULL && strcmp(back, value) == 0, "string parameter %d reads back as '%s', set '%s'\n", index,
          back ? back : "(null)", value);
}

static void setDouble(const Filter* f, f0r_instance_t in, int index, double value) {
    if (index < 0) return;
    f0r_param_double d = value;
    f->set_param_value(in, &d, index);
    f0r_param_double back = -12345.0;
    f->get_param_value(in, &back, index);
    CHECK(back == value, "number parameter %d reads back as %g, set %g\n", index, back, value);
}

static void setBool(const Filter* f, f0r_instance_t in, int index, int value) {
    if (index < 0) return;
    f0r_param_bool b = value ? 1.0 : 0.0;
    f->set_param_value(in, &b, index);
    f0r_param_bool back = -1.0;
    f->get_param_value(in, &back, index);
    CHECK((back >= 0.5) == (value != 0), "bool parameter %d reads back as %g\n", index, back);
}

static void setColour(const Filter* f, f0r_instance_t in, int index, float r, float g, float b, float tolerance) {
    if (index < 0) return;
    f0r_param_color_t c = {r, g, b};
    f->set_param_value(in, &c, index);
    f0r_param_color_t back = {-1, -1, -1};
    f->get_param_value(in, &back, index);
    CHECK(fabsf(back.r - r) <= tolerance && fabsf(back.g - g) <= tolerance && fabsf(back.b - b) <= tolerance,
          "colour parameter %d reads back as %g/%g/%g, set %g/%g/%g\n", index, back.r, back.g, back.b, r, g, b);
}

/* A picture that changes from frame to frame: a moving gradient with a
 * varying alpha, which the filter keeps where no letter is and raises where
 * the letters lie over it. */
static void makeFrame(uint32_t* frame, int k) {
    uint8_t* p = (uint8_t*)frame;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x, p += 4) {
            p[0] = (uint8_t)(x + 3 * k);
            p[1] = (uint8_t)(y + 5 * k);
            p[2] = (uint8_t)((x ^ y) + k);
            p[3] = (uint8_t)(255 - (x & 15));
        }
}

static size_t differingPixels(const uint32_t* a, const uint32_t* b, int threshold) {
    const uint8_t* pa = (const uint8_t*)a;
    const uint8_t* pb = (const uint8_t*)b;
    size_t n = 0;
    for (size_t i = 0; i < (size_t)WIDTH * HEIGHT; ++i) {
        int d = 0;
        for (int c = 0; c < 3; ++c) {
            int e = abs((int)pa[4 * i + c] - (int)pb[4 * i + c]);
            if (e > d) d = e;
        }
        if (d > threshold) ++n;
    }
    return n;
}

/* The letters go over the frame: an opaque pixel stays opaque, any other
 * keeps its alpha or gains. Returns the number of pixels that gained, or -1. */
static long alphaGained(const uint32_t* in, const uint32_t* out) {
    const uint8_t* a = (const uint8_t*)in;
    const uint8_t* b = (const uint8_t*)out;
    long gained = 0;
    for (size_t i = 0; i < (size_t)WIDTH * HEIGHT; ++i) {
        if (b[4 * i + 3] < a[4 * i + 3]) return -1;
        if (b[4 * i + 3] > a[4 * i + 3]) ++gained;
    }
    return gained;
}

/* One instance's run of frames on a thread of its own, as MLT's worker
 * threads render: every step-th frame from first. */
typedef struct {
    const Filter* f;
    f0r_instance_t instance;
    int first, step;
    uint32_t** expected;
    int mismatches;
} ThreadRun;

static void* runFrames(void* arg) {
    ThreadRun* run = arg;
    const size_t pixels = (size_t)WIDTH * HEIGHT;
    uint32_t* in = aligned_alloc(16, pixels * 4);
    uint32_t* out = aligned_alloc(16, pixels * 4);
    for (int k = run->first; k < RUN_FRAMES; k += run->step) {
        makeFrame(in, k);
        run->f->update(run->instance, k / RATE, in, out);
        if (memcmp(out, run->expected[k], pixels * 4) != 0) ++run->mismatches;
    }
    free(in);
    free(out);
    return NULL;
}

typedef struct {
    int text, settings, size, colour, start, length, rate, fieldOrder, draft, lightColour, inDuration, outDuration,
        align;
} Params;

static f0r_instance_t makeInstance(const Filter* f, const Params* p, int count) {
    (void)count;
    f0r_instance_t in = f->construct(WIDTH, HEIGHT);
    CHECK(in != NULL, "f0r_construct(%d, %d) returned null\n", WIDTH, HEIGHT);
    if (in == NULL) return NULL;
    setString(f, in, p->text, "AB\\nC\\pDE");
    setString(f, in, p->settings, "inScene=1 outMirror=1");
    setDouble(f, in, p->size, 40.0);
    setColour(f, in, p->colour, 1.0f, 0.8f, 0.2f, 0.0f);
    setDouble(f, in, p->start, 0.0);
    setDouble(f, in, p->length, EFFECT_FRAMES / RATE);
    setDouble(f, in, p->rate, RATE);
    setString(f, in, p->fieldOrder, "top");
    setBool(f, in, p->draft, 0);
    /* The light colour is kept as Y/Cb/Cr bytes: it reads back within a step. */
    setColour(f, in, p->lightColour, 0.5f, 0.6f, 0.9f, 2.5f / 255.0f);
    setDouble(f, in, p->inDuration, 3.0);
    setDouble(f, in, p->outDuration, 3.0);
    return in;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILTER.so\n", argv[0]);
        return 2;
    }
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "FAILED: dlopen %s: %s\n", argv[1], dlerror());
        return 1;
    }
    Filter f;
    *(void**)&f.init = resolve(handle, "f0r_init");
    *(void**)&f.deinit = resolve(handle, "f0r_deinit");
    *(void**)&f.get_plugin_info = resolve(handle, "f0r_get_plugin_info");
    *(void**)&f.get_param_info = resolve(handle, "f0r_get_param_info");
    *(void**)&f.construct = resolve(handle, "f0r_construct");
    *(void**)&f.destruct = resolve(handle, "f0r_destruct");
    *(void**)&f.set_param_value = resolve(handle, "f0r_set_param_value");
    *(void**)&f.get_param_value = resolve(handle, "f0r_get_param_value");
    *(void**)&f.update = resolve(handle, "f0r_update");
    *(void**)&f.update2 = resolve(handle, "f0r_update2");
    if (failures != 0) return 1;

    CHECK(f.init() == 1, "f0r_init did not return 1\n");
    f0r_plugin_info_t info;
    memset(&info, 0, sizeof info);
    f.get_plugin_info(&info);
    printf(
        "name: %s\nauthor: %s\ntype: %d\ncolour model: %d\nfrei0r version: %d\nversion: %d.%d\nparameters: %d\n"
        "explanation: %s\n",
        info.name ? info.name : "(null)", info.author ? info.author : "(null)", info.plugin_type, info.color_model,
        info.frei0r_version, info.major_version, info.minor_version, info.num_params,
        info.explanation ? info.explanation : "(null)");
    CHECK(info.name != NULL && strstr(argv[1], info.name) != NULL, "the name does not match the file name\n");
    CHECK(info.plugin_type == F0R_PLUGIN_TYPE_FILTER, "not a filter\n");
    CHECK(info.color_model == F0R_COLOR_MODEL_RGBA8888, "not RGBA8888\n");
    CHECK(info.frei0r_version == FREI0R_MAJOR_VERSION, "frei0r version %d\n", info.frei0r_version);
    CHECK(info.num_params > 0, "no parameters\n");

    f0r_instance_t probe = f.construct(WIDTH, HEIGHT);
    CHECK(probe != NULL, "f0r_construct returned null\n");
    int kinds[5] = {0};
    for (int i = 0; i < info.num_params && probe != NULL; ++i) {
        f0r_param_info_t p;
        memset(&p, 0, sizeof p);
        f.get_param_info(&p, i);
        CHECK(p.name != NULL && p.explanation != NULL, "parameter %d without a name or explanation\n", i);
        CHECK(p.type >= F0R_PARAM_BOOL && p.type <= F0R_PARAM_STRING, "parameter %d of kind %d\n", i, p.type);
        if (p.type >= 0 && p.type < 5) ++kinds[p.type];
        printf("  %2d %-15s %-7s ", i, p.name ? p.name : "(null)", kindName(p.type));
        if (p.type == F0R_PARAM_STRING) {
            f0r_param_string s = NULL;
            f.get_param_value(probe, &s, i);
            CHECK(s != NULL, "string parameter %d reads as null\n", i);
            printf("'%s'", s ? s : "");
        } else if (p.type == F0R_PARAM_COLOR) {
            f0r_param_color_t c = {-1, -1, -1};
            f.get_param_value(probe, &c, i);
            printf("%.3f/%.3f/%.3f", c.r, c.g, c.b);
        } else if (p.type == F0R_PARAM_POSITION) {
            f0r_param_position_t pos = {-1, -1};
            f.get_param_value(probe, &pos, i);
            printf("%.3f/%.3f", pos.x, pos.y);
        } else {
            double d = -1;
            f.get_param_value(probe, &d, i);
            printf("%g", d);
        }
        printf("  %s\n", p.explanation ? p.explanation : "");
    }
    if (probe != NULL) f.destruct(probe);

    const int count = info.num_params;
    Params p;
    p.text = paramIndex(&f, count, "text", F0R_PARAM_STRING);
    p.settings = paramIndex(&f, count, "settings", F0R_PARAM_STRING);
    p.size = paramIndex(&f, count, "size", F0R_PARAM_DOUBLE);
    p.colour = paramIndex(&f, count, "colour", F0R_PARAM_COLOR);
    p.start = paramIndex(&f, count, "start", F0R_PARAM_DOUBLE);
    p.length = paramIndex(&f, count, "length", F0R_PARAM_DOUBLE);
    p.rate = paramIndex(&f, count, "rate", F0R_PARAM_DOUBLE);
    p.fieldOrder = paramIndex(&f, count, "fieldOrder", F0R_PARAM_STRING);
    p.draft = paramIndex(&f, count, "draft", F0R_PARAM_BOOL);
    p.lightColour = paramIndex(&f, count, "lightColour", F0R_PARAM_COLOR);
    p.inDuration = paramIndex(&f, count, "inDuration", F0R_PARAM_DOUBLE);
    p.outDuration = paramIndex(&f, count, "outDuration", F0R_PARAM_DOUBLE);
    p.align = paramIndex(&f, count, "align", F0R_PARAM_STRING);
    CHECK(kinds[F0R_PARAM_BOOL] && kinds[F0R_PARAM_DOUBLE] && kinds[F0R_PARAM_COLOR] && kinds[F0R_PARAM_STRING],
          "not every kind of parameter is run\n");
    if (failures != 0) return 1;

    const size_t pixels = (size_t)WIDTH * HEIGHT;
    uint32_t* in = aligned_alloc(16, pixels * 4);
    uint32_t* out = aligned_alloc(16, pixels * 4);
    uint32_t* rendered[RUN_FRAMES];
    for (int k = 0; k < RUN_FRAMES; ++k) rendered[k] = aligned_alloc(16, pixels * 4);

    /* A run from the start. */
    f0r_instance_t a = makeInstance(&f, &p, count);
    if (a == NULL) return 1;
    size_t most = 0;
    long gained = 0;
    for (int k = 0; k < RUN_FRAMES; ++k) {
        makeFrame(in, k);
        f.update(a, k / RATE, in, rendered[k]);
        const long g = alphaGained(in, rendered[k]);
        CHECK(g >= 0, "frame %d: alpha lowered\n", k);
        gained += g;
        size_t changed = differingPixels(in, rendered[k], 24);
        if (changed > most) most = changed;
        if (k >= EFFECT_FRAMES)
            CHECK(memcmp(in, rendered[k], pixels * 4) == 0, "frame %d after the effect is not passed through\n", k);
        /* The title stands in the middle: the top rows are untouched, bit for bit. */
        if (k < EFFECT_FRAMES)
            CHECK(memcmp(in, rendered[k], (size_t)WIDTH * 16 * 4) == 0, "frame %d: untouched top rows changed\n", k);
    }
    printf("most pixels changed by the title in one frame: %zu of %zu\n", most, pixels);
    CHECK(most > 500, "the title never showed (at most %zu pixels changed)\n", most);
    CHECK(gained > 0, "the letters never raised the alpha of the partly clear pixels\n");

    /* Orders an editor asks in: a seek back, a click while paused then play
     * from the start, a seek forward through f0r_update2, random order, and
     * the same times given by an instance made later. */
    static const int orders[][RUN_FRAMES + 3] = {
        {6, 7, 12, 5, -1},
        {0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, -1},
        {15, 19, 15, 16, 17, 18, -1},
        {11, 3, 17, 0, 8, 14, 5, 19, 2, 9, 13, 1, 16, 6, 12, 4, 18, 7, 15, 10, -1},
    };
    f0r_instance_t b = makeInstance(&f, &p, count);
    for (size_t o = 0; o < sizeof orders / sizeof orders[0]; ++o)
        for (int i = 0; orders[o][i] >= 0; ++i) {
            const int k = orders[o][i];
            f0r_instance_t who = (i % 3 == 2 && b != NULL) ? b : a;
            makeFrame(in, k);
            if (o == 0 && k == 12)
                f.update2(who, k / RATE, in, NULL, NULL, out);
            else
                f.update(who, k / RATE, in, out);
            CHECK(memcmp(out, rendered[k], pixels * 4) == 0, "order %zu, request %d: frame %d differs\n", o, i, k);
        }
    if (b != NULL) f.destruct(b);

    /* A host without times (ffmpeg's frames without a timestamp come with a
     * huge negative time): the frames are counted. */
    f0r_instance_t c = makeInstance(&f, &p, count);
    for (int k = 0; k < 8 && c != NULL; ++k) {
        makeFrame(in, k);
        f.update(c, -3.6893488147419103e20, in, out);
        CHECK(memcmp(out, rendered[k], pixels * 4) == 0, "frame %d without a time differs\n", k);
    }
    if (c != NULL) f.destruct(c);

    /* Three instances rendering at once on three threads, each every third
     * frame, as MLT's real_time=-3 does. */
    f0r_instance_t t3[3] = {makeInstance(&f, &p, count), makeInstance(&f, &p, count), makeInstance(&f, &p, count)};
    if (t3[0] != NULL && t3[1] != NULL && t3[2] != NULL) {
        ThreadRun runs[3];
        pthread_t threads[3];
        for (int t = 0; t < 3; ++t) {
            runs[t] = (ThreadRun){&f, t3[t], t, 3, rendered, 0};
            CHECK(pthread_create(&threads[t], NULL, runFrames, &runs[t]) == 0, "no thread\n");
        }
        for (int t = 0; t < 3; ++t) pthread_join(threads[t], NULL);
        for (int t = 0; t < 3; ++t)
            CHECK(runs[t].mismatches == 0, "thread %d: %d frames differ from the serial run\n", t, runs[t].mismatches);
    }
    for (int t = 0; t < 3; ++t)
        if (t3[t] != NULL) f.destruct(t3[t]);

    /* Progressive: both halves of a frame at field position 2k. The even
     * lines are the top-first frame's; the odd lines, one field later there,
     * differ where the letters move. */
    setString(&f, a, p.fieldOrder, "progressive");
    int oddDiffer = 0;
    for (int k = 0; k < EFFECT_FRAMES; ++k) {
        makeFrame(in, k);
        f.update(a, k / RATE, in, out);
        int evenSame = 1, oddSame = 1;
        for (int y = 0; y < HEIGHT; ++y) {
            int same = memcmp(out + (size_t)y * WIDTH, rendered[k] + (size_t)y * WIDTH, (size_t)WIDTH * 4) == 0;
            if (y % 2 == 0)
                evenSame &= same;
            else
                oddSame &= same;
        }
        CHECK(evenSame, "progressive frame %d: the even lines differ from the top-first frame's\n", k);
        oddDiffer += !oddSame;
    }
    CHECK(oddDiffer > 0, "progressive: the odd lines are the top-first frames' (a field later)\n");
    setString(&f, a, p.fieldOrder, "top");

    /* Empty and "0" strings (Kdenlive stores "0" for a hidden string) are no
     * value: the preset stays unset and the frames render as before. */
    f0r_instance_t z = makeInstance(&f, &p, count);
    int preset = paramIndex(&f, count, "preset", F0R_PARAM_STRING);
    if (z != NULL && preset >= 0) {
        f0r_param_string zero = "0", empty = "", back = NULL;
        f.set_param_value(z, &zero, preset);
        f.get_param_value(z, &back, preset);
        CHECK(back != NULL && back[0] == '\0', "preset '0' reads back as '%s'\n", back ? back : "(null)");
        f.set_param_value(z, &empty, p.fieldOrder);
        f.get_param_value(z, &back, p.fieldOrder);
        CHECK(back != NULL && strcmp(back, "progressive") == 0, "an empty fieldOrder reads back as '%s'\n",
              back ? back : "(null)");
        setString(&f, z, p.fieldOrder, "top");
        makeFrame(in, 4);
        f.update(z, 4 / RATE, in, out);
        CHECK(memcmp(out, rendered[4], pixels * 4) == 0, "with preset '0', frame 4 differs\n");
    }
    if (z != NULL) f.destruct(z);

    /* Strips: an instance made with half the frame's height, updated twice
     * per time with the two halves of one frame, as MLT's threads property
     * does. The frames pass through. */
    f0r_instance_t s = f.construct(WIDTH, HEIGHT / 2);
    if (s != NULL) {
        setDouble(&f, s, p.length, EFFECT_FRAMES / RATE);
        setDouble(&f, s, p.size, 40.0);
        for (int k = 3; k < 6; ++k) {
            makeFrame(in, k);
            for (int half = 0; half < 2; ++half) {
                const size_t at = (size_t)half * WIDTH * (HEIGHT / 2);
                f.update(s, k / RATE, in + at, out + at);
            }
            if (k > 3) CHECK(memcmp(in, out, pixels * 4) == 0, "strips: frame %d was not passed through\n", k);
        }
        f.destruct(s);
    }

    /* A field order of its own: bottom first renders the odd lines first. */
    setString(&f, a, p.fieldOrder, "bottom");
    makeFrame(in, 4);
    f.update(a, 4 / RATE, in, out);
    CHECK(differingPixels(in, out, 24) > 100, "bottom first: no title in frame 4\n");
    CHECK(memcmp(out, rendered[4], pixels * 4) != 0, "bottom first renders like top first\n");

    /* A bad value: reported, and the frames pass through. */
    setString(&f, a, p.fieldOrder, "top");
    setString(&f, a, p.align, "sideways");
    makeFrame(in, 5);
    f.update(a, 5 / RATE, in, out);
    CHECK(memcmp(in, out, pixels * 4) == 0, "with align 'sideways' the frame was not passed through\n");
    setString(&f, a, p.align, "centre");
    makeFrame(in, 5);
    f.update(a, 5 / RATE, in, out);
    CHECK(memcmp(out, rendered[5], pixels * 4) == 0, "after align is mended, frame 5 differs\n");
    f.destruct(a);

    f.deinit();
    for (int k = 0; k < RUN_FRAMES; ++k) free(rendered[k]);
    free(in);
    free(out);
    dlclose(handle);
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
