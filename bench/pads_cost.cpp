/*
 * Times readPads while SDL virtual controllers are played in the same process, and counts SDL's
 * allocations meanwhile. SDL's memory functions are swapped for counting ones before the first
 * startPads. After a warm-up, each step moves the pads and then reads them under the thread's
 * processor clock.
 */
#include "pads_cost.h"

#include "pads/pads.h"

#include <SDL.h>

#include <time.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// Every allocation SDL makes goes through these.
std::atomic<long> allocations{0};
SDL_malloc_func realMalloc = nullptr;
SDL_calloc_func realCalloc = nullptr;
SDL_realloc_func realRealloc = nullptr;
SDL_free_func realFree = nullptr;

void* SDLCALL countedMalloc(size_t size)
{
    allocations++;
    return realMalloc(size);
}
void* SDLCALL countedCalloc(size_t count, size_t size)
{
    allocations++;
    return realCalloc(count, size);
}
void* SDLCALL countedRealloc(void* memory, size_t size)
{
    allocations++;
    return realRealloc(memory, size);
}

// Processor time of the calling thread alone, so waiting and other threads are left out.
std::int64_t threadNanoseconds()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

PadsCost measurePadsCost(int pads, int steps)
{
    PadsCost cost;
    // Swapped once a process: a second swap would fetch the counting functions as the real ones,
    // and they would call themselves without end.
    if (realMalloc == nullptr) {
        SDL_GetMemoryFunctions(&realMalloc, &realCalloc, &realRealloc, &realFree);
        SDL_SetMemoryFunctions(countedMalloc, countedCalloc, countedRealloc, realFree);
    }
    startPads();
    std::vector<SDL_Joystick*> joysticks;
    for (int pad = 0; pad < pads; pad++) {
        SDL_VirtualJoystickDesc description;
        SDL_zero(description);
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        description.naxes = SDL_CONTROLLER_AXIS_MAX;
        description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        description.name = "rally's benchmark pad";
        const int device = SDL_JoystickAttachVirtualEx(&description);
        SDL_Joystick* joystick = device >= 0 ? SDL_JoystickOpen(device) : nullptr;
        if (joystick == nullptr) {
            // Pads opened before the failure stay in the list, so the loop at the end still closes
            // them.
            cost.why = std::string("no virtual pad: ") + SDL_GetError();
            break;
        }
        joysticks.push_back(joystick);
    }
    // A player's hands: the stick pushed and let go, the D-pad pressed and
    // let go, every few steps.
    auto play = [&joysticks](int step) {
        for (SDL_Joystick* joystick : joysticks) {
            // At step 5 the stick is still pushed but the D-pad let go; at step 10 it is the other
            // way round.
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, step % 12 < 6 ? 20000 : 0);
            SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_UP, step % 10 < 5 ? 1 : 0);
        }
    };
    if (cost.why.empty()) {
        // The pads are seated, and SDL's event queue has grown, in the warm-up.
        for (int step = 0; step < 120; step++) {
            play(step);
            readPads();
        }
        // The count spans the whole loop, so it takes in what play makes SDL allocate too; the
        // clock covers readPads alone.
        const long allocatedBefore = allocations;
        std::int64_t spent = 0;
        int seated = 0;
        for (int step = 0; step < steps; step++) {
            play(step);
            const std::int64_t before = threadNanoseconds();
            const PadInput input = readPads();
            spent += threadNanoseconds() - before;
            seated += input.up[0] || input.up[1] || input.down[0] || input.down[1];
        }
        cost.allocations = allocations - allocatedBefore;
        cost.steps = steps;
        cost.nanosecondsPerStep = double(spent) / steps;
        // With pads, at least one step must have read up or down, or the time would be that of
        // reading nothing.
        cost.measured = pads == 0 || seated > 0;
        if (!cost.measured)
            cost.why = "the game read nothing of the virtual pads";
    }
    for (SDL_Joystick* joystick : joysticks) {
        // The id is taken before closing ends the joystick's use; the device is then found by id,
        // as indices shift when devices go.
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        SDL_JoystickClose(joystick);
        for (int device = 0; device < SDL_NumJoysticks(); device++)
            if (SDL_JoystickGetDeviceInstanceID(device) == id)
                SDL_JoystickDetachVirtual(device);
    }
    stopPads();
    return cost;
}
