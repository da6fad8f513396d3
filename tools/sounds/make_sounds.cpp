// Writes the game's sounds as short WAV files (16-bit mono PCM) from the parameters in a JSON file, so
// that nothing is downloaded and every sound can be remade or tuned:
//
//   make_sounds assets/sounds/sounds.json assets/sounds
//
// {"sounds": {"NAME": {"rate": 22050, "seconds": 0.5, "gain": 0.9,
//     "layers": [{"wave": "sine" | "square" | "triangle" | "saw" | "noise", "from": 440, "to": 220,
//                 "start": 0, "attack": 0.005, "decay": 0.2, "smooth": 0.0, "gain": 1}],
//     "notes": {"wave": "triangle", "beat": 0.25, "decay": 0.2, "gain": 0.5, "keys": [60, 64, 67, -1,
//     ...]}}}}
// A layer sweeps its pitch from `from` to `to` Hz (exponentially), rises over `attack` seconds and falls
// away with time constant `decay`; `smooth` (0..1) low-passes it (noise becomes a rumble). `notes`
// plays MIDI keys one per beat (-1 rests). The noise is a fixed sequence, so the files come out the same
// on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Noise {
    uint32_t state = 0x9E3779B9u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

double wave(const std::string& kind, double phase, Noise& noise) {
    const double f = phase - std::floor(phase);
    if (kind == "sine") return std::sin(2 * kPi * f);
    if (kind == "square") return f < 0.5 ? 1.0 : -1.0;
    if (kind == "triangle") return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;
    if (kind == "saw") return 2 * f - 1;
    if (kind == "noise") return noise.next();
    throw std::runtime_error("unknown wave \"" + kind + "\" (sine, square, triangle, saw, noise)");
}

double envelope(double t, double attack, double decay) {
    if (t < 0) return 0;
    const double rise = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    return rise * (decay > 0 ? std::exp(-t / decay) : 1.0);
}

void addLayer(std::vector<double>& out, int rate, const nlohmann::json& l, double startAt, double fromHz,
              double toHz, double length) {
    const std::string kind = l.value("wave", "sine");
    const double attack = l.value("attack", 0.005), decay = l.value("decay", 0.2),
                 gain = l.value("gain", 1.0);
    const double smooth = l.value("smooth", 0.0);
    Noise noise;
    double phase = 0, filtered = 0;
    const size_t first = size_t(std::max(0.0, startAt) * rate);
    for (size_t i = first; i < out.size(); ++i) {
        const double t = double(i) / rate - startAt;
        if (length > 0 && t > length) break;
        const double k = length > 0 ? std::min(1.0, t / length) : 0.0;
        const double hz = fromHz * std::pow(toHz / fromHz, k);
        phase += hz / rate;
        const double v = wave(kind, phase, noise);
        filtered = smooth > 0 ? filtered + (1 - smooth) * (v - filtered) : v;
        out[i] += gain * envelope(t, attack, decay) * filtered;
    }
}

std::vector<int16_t> render(const std::string& name, const nlohmann::json& s) {
    const int rate = s.value("rate", 22050);
    const double seconds = s.value("seconds", 0.5);
    if (rate < 8000 || rate > 48000 || seconds <= 0 || seconds > 10)
        throw std::runtime_error(name + ": rate must be 8000-48000 and seconds in (0, 10]");
    std::vector<double> mix(size_t(seconds * rate));
    for (const auto& l : s.value("layers", nlohmann::json::array())) {
        const double from = l.value("from", 440.0);
        addLayer(mix, rate, l, l.value("start", 0.0), from, l.value("to", from),
                 seconds - l.value("start", 0.0));
    }
    if (s.contains("notes")) {
        const auto& n = s["notes"];
        const double beat = n.value("beat", 0.25);
        double at = 0;
        for (int key : n.value("keys", std::vector<int>{})) {
            if (key >= 0) {
                const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
                addLayer(mix, rate, n, at, hz, hz, beat * 2);
            }
            at += beat;
        }
    }
    double peak = 1e-9;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    const double gain = s.value("gain", 0.9) / peak;
    // A few milliseconds of fade at the end, so a sound never stops with a click.
    const size_t fade = std::min(mix.size(), size_t(rate / 200));
    std::vector<int16_t> pcm(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) {
        double v = mix[i] * gain;
        if (i + fade >= mix.size()) v *= double(mix.size() - i) / double(fade);
        pcm[i] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
    return pcm;
}

void writeWav(const std::string& path, const std::vector<int16_t>& pcm, int rate) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](uint32_t v) { f.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { f.put(char(v)).put(char(v >> 8)); };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate * 2));
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    for (int16_t s : pcm) u16(uint16_t(s));
    if (!f) throw std::runtime_error(path + ": cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_sounds PARAMS.json OUTDIR\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot be read");
        const nlohmann::json doc = nlohmann::json::parse(in);
        for (const auto& [name, s] : doc.at("sounds").items()) {
            const std::vector<int16_t> pcm = render(name, s);
            writeWav(std::string(argv[2]) + "/" + name + ".wav", pcm, s.value("rate", 22050));
        }
    } catch (const std::exception& e) {
        std::cerr << "make_sounds: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
