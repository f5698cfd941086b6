// The platform client as the pages use it: the core (requests, tokens, sign-in) with every
// method group hung on its prototype. The core knows none of the groups; this module joins them.

import { ClientCore } from "./core";
import { installClientMethods, type ClientMethods } from "./methods/index";

export * from "./core";

// The class and the interface of the same name merge: the interface adds the service methods.
// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging
export class AmbrelClient extends ClientCore {}
// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging, @typescript-eslint/no-empty-object-type
export interface AmbrelClient extends ClientMethods {}
installClientMethods(AmbrelClient.prototype);
