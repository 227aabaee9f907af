// The viewer's light and material: one positional light fixed to the viewer, with colour
// material so that glColor sets the lit colour.
#pragma once

// Clear colour, depth test, light 0 and the front material, in that order.
void setUpLighting();
