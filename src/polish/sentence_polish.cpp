// Module body of polish.sentence_polish (functions still to be bound).
#include "core/pybridge.hpp"

namespace py = pybind11;

APP_MODULE(sentence_polish, m) { core::bridge::init_module(m); }
