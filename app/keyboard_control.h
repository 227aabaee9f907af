// The view and frame keys: four fixed views, and stepping through the frame table with wrap-around.
#pragma once

void selectView(int v);
void nextFrame();
void previousFrame();
