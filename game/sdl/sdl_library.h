// SDL2, for the sound and the pads: loaded once, as either first asks for
// it, and called through one table of its functions. The game is not linked
// with SDL, so that its start neither waits for SDL and the some fifty
// libraries it brings (the sound servers' clients, their codecs) nor needs
// room for them; without SDL the sound and the pads each say so and the game
// plays on.
#pragma once

#include <SDL.h>

#include <mutex>

struct SdlLibrary {
    decltype(&SDL_SetHint) setHint;
    decltype(&SDL_SetHintWithPriority) setHintWithPriority;
    decltype(&SDL_GetError) getError;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_TLSCleanup) tlsCleanup;
    // The sound's.
    decltype(&SDL_GetCurrentAudioDriver) getCurrentAudioDriver;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
    decltype(&SDL_BuildAudioCVT) buildAudioCvt;
    decltype(&SDL_ConvertAudio) convertAudio;
    decltype(&SDL_GetAudioDeviceStatus) getAudioDeviceStatus;
    // Real-time scheduling through RealtimeKit, where SDL has it (2.0.18 on);
    // null in older ones.
    decltype(&SDL_LinuxSetThreadPriorityAndPolicy) linuxSetThreadPriorityAndPolicy;
    // The pads'.
    decltype(&SDL_PumpEvents) pumpEvents;
    decltype(&SDL_PeepEvents) peepEvents;
    decltype(&SDL_NumJoysticks) numJoysticks;
    decltype(&SDL_IsGameController) isGameController;
    decltype(&SDL_JoystickGetDeviceInstanceID) joystickGetDeviceInstanceId;
    decltype(&SDL_JoystickInstanceID) joystickInstanceId;
    decltype(&SDL_GameControllerOpen) gameControllerOpen;
    decltype(&SDL_GameControllerClose) gameControllerClose;
    decltype(&SDL_GameControllerGetAttached) gameControllerGetAttached;
    decltype(&SDL_GameControllerGetJoystick) gameControllerGetJoystick;
    decltype(&SDL_GameControllerGetButton) gameControllerGetButton;
    decltype(&SDL_GameControllerGetAxis) gameControllerGetAxis;
    decltype(&SDL_GameControllerRumble) gameControllerRumble;
    // Null where SDL has them not: a pad's number and light are never a
    // reason to go without pads.
    decltype(&SDL_GameControllerSetPlayerIndex) gameControllerSetPlayerIndex;
    decltype(&SDL_GameControllerSetLED) gameControllerSetLed;
};

// SDL, loaded the first time it is asked for (from any thread; a second
// caller meanwhile waits for the first), its log kept off the terminal. Null
// where it cannot be loaded: then the first caller has said so in one line
// on stderr for both the pads and the sound, and the others say nothing.
const SdlLibrary* sdlLibrary();

// SDL starts and stops its parts (SDL_InitSubSystem, SDL_QuitSubSystem)
// with no lock of its own: whoever starts or stops one holds this. The
// sound's thread holds it while it opens a stream, which a server that does
// not answer may keep for ever, so the main thread only ever tries it
// without waiting, or takes it where no opening can be under way.
std::mutex& sdlPartsLock();
