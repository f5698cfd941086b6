// The page requests of citations live with the readers that take them.
export { FILE_PAGE_EVENT, requestFilePage, onFilePage, type FilePageDetail } from "../content/preview";
