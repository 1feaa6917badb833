#include "bridge_models/bridge_models.hpp"
