// The entry of every web view.

import "./theme/tokens.css";
import "./theme/base.css";
import { bootWindow } from "./start/boot-window";
import { installSharedClock } from "../conversation/motion";

installSharedClock();
bootWindow();
