// What the PDF library expects of the engine beyond the oldest one this app runs in; loaded with
// it, in the page and in its worker.
import "core-js/actual/promise/with-resolvers";
import "core-js/actual/math/sum-precise";
import "core-js/actual/map/get-or-insert";
import "core-js/actual/map/get-or-insert-computed";
import "core-js/actual/weak-map/get-or-insert";
import "core-js/actual/weak-map/get-or-insert-computed";
import "core-js/actual/typed-array/to-hex";
import "core-js/actual/typed-array/to-base64";
import "core-js/actual/typed-array/from-base64";
import "core-js/actual/url/parse";
import "core-js/actual/iterator";
