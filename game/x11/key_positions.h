// The paddle keys by their places on the keyboard, whatever its layout.
#pragma once

// Has the library's keyboard take the keys in the places of Q, A, P and L on
// a US keyboard (the X keyboard's key names AD01, AC01, AD10 and AC09) as
// KEY_Q, KEY_A, KEY_P and KEY_L, whatever letters the layout in use puts on
// them; a key elsewhere that bears one of those letters moves no paddle. So
// on AZERTY, QWERTZ or Dvorak, up is above down as on QWERTY. The other keys,
// Escape among them, keep the library's mapping by the symbol they bear.
// Where the X server names no keys, the library's mapping stays as it is.
// A held key's repeats are asked to come as presses alone, so that a key is
// released only when the player lets go of it.
// Call it after allegro_init and before install_keyboard.
void placePaddleKeys();

// The X keycode of the key placePaddleKeys gave `scancode` (KEY_Q, KEY_A,
// KEY_P or KEY_L), or 0 when it placed none.
int paddleKeycode(int scancode);
