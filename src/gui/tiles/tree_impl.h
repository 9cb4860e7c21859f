// Definitions of the pane tree templates; included by tree.h.
#pragma once
