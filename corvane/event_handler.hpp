#pragma once
// Type-erased event handlers. An event is fired with its arguments packed as std::any values
// (a Message, a Guild, raw JSON data, ...); a handler registered as any callable returning
// net::awaitable<void> unpacks them into its own parameter types. A parameter declared as a
// std::variant accepts any of its alternatives, which serves events whose argument is either
// a cached model or the raw data. Loop thread only.
#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "net/async.hpp"

namespace corvane {

using EventArgs = std::vector<std::any>;
// The caller keeps `args` alive until the returned awaitable has finished.
using EventHandler = std::function<net::awaitable<void>(const EventArgs& args)>;
// Registered handlers are shared so that one registration can be found and removed again.
using EventHandlerPtr = std::shared_ptr<const EventHandler>;

namespace detail {

template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <class V, std::size_t I = 0>
bool variant_from_any(const std::any& a, V& out) {
    if constexpr (I < std::variant_size_v<V>) {
        using Alt = std::variant_alternative_t<I, V>;
        if (const Alt* p = std::any_cast<Alt>(&a)) {
            out.template emplace<I>(*p);
            return true;
        }
        return variant_from_any<V, I + 1>(a, out);
    } else {
        return false;
    }
}

template <class T>
T event_arg(const std::any& a, std::size_t index) {
    if (const T* p = std::any_cast<T>(&a)) return *p;
    if constexpr (is_variant<T>::value) {
        T out;
        if (variant_from_any(a, out)) return out;
    }
    throw std::invalid_argument("Event argument " + std::to_string(index + 1) +
                                " does not have the type the handler declares");
}

template <class... A>
EventHandler erase(std::function<net::awaitable<void>(A...)> fn) {
    return [fn = std::move(fn)](const EventArgs& args) -> net::awaitable<void> {
        if (args.size() != sizeof...(A))
            throw std::invalid_argument("Handler takes " + std::to_string(sizeof...(A)) + " argument(s), the event gives " +
                                        std::to_string(args.size()));
        auto call = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return fn(event_arg<std::decay_t<A>>(args[I], I)...);
        };
        co_await call(std::index_sequence_for<A...>{});
    };
}

}  // namespace detail

// Wraps any non-generic callable returning net::awaitable<void>.
template <class F>
EventHandler make_event_handler(F fn) {
    return detail::erase(std::function(std::move(fn)));
}

}  // namespace corvane
