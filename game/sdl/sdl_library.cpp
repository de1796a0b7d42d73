#include "sdl/sdl_library.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

const char* const libraryName = "libSDL2-2.0.so.0";

// SDL writes its own complaints on stderr; the game says what matters itself.
void quietLog(void*, int, SDL_LogPriority, const char*) {}

// Each function is looked up as the dynamic linker would for a game linked
// with SDL: a library loaded ahead of it (the tests' virtual pads, which
// wrap SDL_InitSubSystem) is asked first.
template <typename Function>
bool find(const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
    return function != nullptr;
}

struct Loaded {
    SdlLibrary library{};
    bool found = false;
};

// One line for both: without SDL neither the pads nor the sound can be had.
void sayMissing(const char* why)
{
    std::fprintf(stderr, "rally: no game controllers and no sound: %s; playing with the keyboard, silently: "
                         "install Debian's libsdl2-2.0-0 for them\n",
                 why);
}

void load(Loaded& loaded)
{
    // The sound servers' client libraries that SDL brings crash where the
    // address space runs out under them (PipeWire's, in its first
    // allocations): under a tight limit, none of them is loaded.
    rlimit space = {};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY &&
        space.rlim_cur < rlim_t(256) * 1024 * 1024) {
        const std::string why = "the address space is limited to " + std::to_string(space.rlim_cur / (1024 * 1024)) +
                                " MB (ulimit -v), too little for SDL and the sound servers' libraries";
        std::fprintf(stderr, "rally: no game controllers and no sound: %s; playing with the keyboard, silently\n",
                     why.c_str());
        return;
    }
    // Global, so that the lookups above find it; kept for the process's life.
    if (dlopen(libraryName, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        const std::string why = std::string("cannot load ") + libraryName + " (" + dlerror() + ")";
        sayMissing(why.c_str());
        return;
    }
    SdlLibrary& sdl = loaded.library;
    decltype(&SDL_LogSetOutputFunction) logSetOutputFunction = nullptr;
    if (!(find("SDL_LogSetOutputFunction", logSetOutputFunction) && find("SDL_SetHint", sdl.setHint) &&
          find("SDL_SetHintWithPriority", sdl.setHintWithPriority) &&
          find("SDL_GetError", sdl.getError) && find("SDL_InitSubSystem", sdl.initSubSystem) &&
          find("SDL_QuitSubSystem", sdl.quitSubSystem) && find("SDL_TLSCleanup", sdl.tlsCleanup) &&
          find("SDL_GetCurrentAudioDriver", sdl.getCurrentAudioDriver) &&
          find("SDL_OpenAudioDevice", sdl.openAudioDevice) && find("SDL_PauseAudioDevice", sdl.pauseAudioDevice) &&
          find("SDL_CloseAudioDevice", sdl.closeAudioDevice) && find("SDL_BuildAudioCVT", sdl.buildAudioCvt) &&
          find("SDL_ConvertAudio", sdl.convertAudio) &&
          find("SDL_GetAudioDeviceStatus", sdl.getAudioDeviceStatus) && find("SDL_PumpEvents", sdl.pumpEvents) &&
          find("SDL_PeepEvents", sdl.peepEvents) && find("SDL_NumJoysticks", sdl.numJoysticks) &&
          find("SDL_IsGameController", sdl.isGameController) &&
          find("SDL_JoystickGetDeviceInstanceID", sdl.joystickGetDeviceInstanceId) &&
          find("SDL_JoystickInstanceID", sdl.joystickInstanceId) &&
          find("SDL_GameControllerOpen", sdl.gameControllerOpen) &&
          find("SDL_GameControllerClose", sdl.gameControllerClose) &&
          find("SDL_GameControllerGetAttached", sdl.gameControllerGetAttached) &&
          find("SDL_GameControllerGetJoystick", sdl.gameControllerGetJoystick) &&
          find("SDL_GameControllerGetButton", sdl.gameControllerGetButton) &&
          find("SDL_GameControllerGetAxis", sdl.gameControllerGetAxis) &&
          find("SDL_GameControllerRumble", sdl.gameControllerRumble))) {
        sayMissing((std::string(libraryName) + " is older than SDL 2.0.16").c_str());
        return;
    }
    // Optional: a pad's number and light are set where SDL has them.
    find("SDL_GameControllerSetPlayerIndex", sdl.gameControllerSetPlayerIndex);
    find("SDL_GameControllerSetLED", sdl.gameControllerSetLed);
    find("SDL_LinuxSetThreadPriorityAndPolicy", sdl.linuxSetThreadPriorityAndPolicy);  // optional
    logSetOutputFunction(quietLog, nullptr);
    loaded.found = true;
}

}  // namespace

const SdlLibrary* sdlLibrary()
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, load, loaded);
    return loaded.found ? &loaded.library : nullptr;
}

std::mutex& sdlPartsLock()
{
    static std::mutex lock;
    return lock;
}
