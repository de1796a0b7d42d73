/* Loaded with LD_PRELOAD into the game by the pads' tests: SDL's own virtual
 * game controllers, attached inside the game's process and worked by the
 * test. The directory named by RALLY_VIRTUAL_PADS holds
 *   - "commands", a FIFO the test writes, one command a line:
 *       attach N        plugs in pad N (the test's own number, 0 to 7)
 *       attach-unknown N  plugs in pad N of a kind SDL has no mapping for
 *       detach N        unplugs it
 *       button N B V    sets button B (SDL_GameControllerButton) to V, 0 or 1
 *       axis N A V      sets axis A (SDL_GameControllerAxis) to V
 *   - "notes", written here, one a line: "ready" once the game's joysticks
 *     are up, "attached N", "detached N", and "rumble N LOW HIGH MS" for
 *     each rumble the game asks of pad N (0 0 as it stops), MS the
 *     monotonic milliseconds, "player N INDEX" for each player index the game
 *     (or SDL) gives pad N, and "led N R G B" for each colour of its light.
 * RALLY_VIRTUAL_PADS_AT_START=K plugs in pads 0 to K-1 as the game's
 * joysticks start, before it looks for any. RALLY_VIRTUAL_PADS_REFUSE=WHY
 * has SDL's joysticks refuse to start instead, WHY the error SDL gives.
 *
 * The pads are attached only once the game's own SDL joystick part is up:
 * SDL_InitSubSystem is wrapped, and the commands are read on a thread of
 * their own started there. SDL_QuitSubSystem waits for a command under way.
 * (dlsym's object pointers are read as function pointers, as POSIX allows.) */
#define _GNU_SOURCE
#include "virtual_pad_kinds.h"

#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { MOST_PADS = 8 };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int up;       /* the game's joysticks are up */
static int started;  /* the commands' thread runs */
static char directory[512];
static SDL_Joystick* pads[MOST_PADS];
static int numbers[MOST_PADS] = {0, 1, 2, 3, 4, 5, 6, 7};

static void note(const char* line)
{
    char path[600];
    snprintf(path, sizeof path, "%s/notes", directory);
    const int file = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (file < 0)
        return;
    char text[128];
    const int length = snprintf(text, sizeof text, "%s\n", line);
    if (write(file, text, (size_t)length) != length)
        perror("virtual_pads: cannot write a note");
    close(file);
}

static int SDLCALL rumble(void* userdata, Uint16 low, Uint16 high)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[96];
    snprintf(line, sizeof line, "rumble %d %u %u %lld", *(int*)userdata, (unsigned)low, (unsigned)high,
             (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
    note(line);
    return 0;
}

static void SDLCALL playerIndex(void* userdata, int index)
{
    char line[64];
    snprintf(line, sizeof line, "player %d %d", *(int*)userdata, index);
    note(line);
}

static int SDLCALL light(void* userdata, Uint8 red, Uint8 green, Uint8 blue)
{
    char line[64];
    snprintf(line, sizeof line, "led %d %u %u %u", *(int*)userdata, (unsigned)red, (unsigned)green, (unsigned)blue);
    note(line);
    return 0;
}

/* Called with the lock held. */
static void attach(int n, int known)
{
    if (n < 0 || n >= MOST_PADS || pads[n] != NULL)
        return;
    SDL_VirtualJoystickDesc pad;
    if (known)
        describeGamePad(&pad);
    else
        describeUnknownPad(&pad);
    pad.userdata = &numbers[n];
    pad.Rumble = rumble;
    pad.SetPlayerIndex = playerIndex;
    pad.SetLED = light;
    const int device = SDL_JoystickAttachVirtualEx(&pad);
    if (device < 0 || (pads[n] = SDL_JoystickOpen(device)) == NULL) {
        fprintf(stderr, "virtual_pads: cannot attach pad %d: %s\n", n, SDL_GetError());
        return;
    }
    char line[32];
    snprintf(line, sizeof line, "attached %d", n);
    note(line);
}

static void detach(int n)
{
    if (n < 0 || n >= MOST_PADS || pads[n] == NULL)
        return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(pads[n]);
    SDL_JoystickClose(pads[n]);
    pads[n] = NULL;
    for (int device = 0; device < SDL_NumJoysticks(); device++)
        if (SDL_JoystickGetDeviceInstanceID(device) == id) {
            SDL_JoystickDetachVirtual(device);
            break;
        }
    char line[32];
    snprintf(line, sizeof line, "detached %d", n);
    note(line);
}

static void obey(const char* command)
{
    int n = -1, which = 0, value = 0;
    pthread_mutex_lock(&lock);
    if (up) {
        if (sscanf(command, "attach %d", &n) == 1)
            attach(n, 1);
        else if (sscanf(command, "attach-unknown %d", &n) == 1)
            attach(n, 0);
        else if (sscanf(command, "detach %d", &n) == 1)
            detach(n);
        else if (sscanf(command, "button %d %d %d", &n, &which, &value) == 3 && n >= 0 && n < MOST_PADS &&
                 pads[n] != NULL)
            SDL_JoystickSetVirtualButton(pads[n], which, (Uint8)value);
        else if (sscanf(command, "axis %d %d %d", &n, &which, &value) == 3 && n >= 0 && n < MOST_PADS &&
                 pads[n] != NULL)
            SDL_JoystickSetVirtualAxis(pads[n], which, (Sint16)value);
        else
            fprintf(stderr, "virtual_pads: not a command: %s\n", command);
    }
    pthread_mutex_unlock(&lock);
}

static void* readCommands(void* unused)
{
    (void)unused;
    char path[600];
    snprintf(path, sizeof path, "%s/commands", directory);
    FILE* commands = fopen(path, "r");
    if (commands == NULL) {
        perror("virtual_pads: cannot open the commands");
        return NULL;
    }
    char line[128];
    while (fgets(line, sizeof line, commands) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        obey(line);
    }
    fclose(commands);
    return NULL;
}

int SDL_InitSubSystem(Uint32 flags)
{
    static int (*real)(Uint32);
    if (real == NULL)
        *(void**)&real = dlsym(RTLD_NEXT, "SDL_InitSubSystem");
    const char* refusal = getenv("RALLY_VIRTUAL_PADS_REFUSE");
    if (refusal != NULL && (flags & (SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) != 0)
        return SDL_SetError("%s", refusal);
    const int result = real(flags);
    const char* where = getenv("RALLY_VIRTUAL_PADS");
    if (result != 0 || where == NULL || SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
        return result;
    pthread_mutex_lock(&lock);
    if (!started) {
        snprintf(directory, sizeof directory, "%s", where);
        up = 1;
        const char* atStart = getenv("RALLY_VIRTUAL_PADS_AT_START");
        for (int n = 0; atStart != NULL && n < atoi(atStart); n++)
            attach(n, 1);
        pthread_t thread;
        started = pthread_create(&thread, NULL, readCommands, NULL) == 0;
        if (started)
            pthread_detach(thread);
        note("ready");
    }
    pthread_mutex_unlock(&lock);
    return result;
}

void SDL_QuitSubSystem(Uint32 flags)
{
    static void (*real)(Uint32);
    if (real == NULL)
        *(void**)&real = dlsym(RTLD_NEXT, "SDL_QuitSubSystem");
    pthread_mutex_lock(&lock);
    if (up && (flags & (SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) != 0) {
        for (int n = 0; n < MOST_PADS; n++)
            if (pads[n] != NULL) {
                SDL_JoystickClose(pads[n]);
                pads[n] = NULL;
            }
        up = 0;
    }
    real(flags);
    pthread_mutex_unlock(&lock);
}
